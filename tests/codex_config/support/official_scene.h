// An official Codex home (auth.json, config.toml, two threads) and two stored
// accounts, ready for a first apply, a second apply or a restore; shared by
// the tests that interrupt those operations at every step.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codex_config/codex_app.h"
#include "codex_config/codex_report.h"
#include "codex_config/state_db.h"
#include "codex_config/support/codex_sessions.h"
#include "codex_config/support/codex_world.h"

namespace velloran::testing {

extern const std::string kOfficialAuth;
extern const std::string kOfficialConfig;
extern const std::vector<ThreadProvider> kOfficialThreads;

enum class Operation { kFirstApply, kSecondApply, kRestore };
const char* name_of(Operation operation);

struct OfficialScene {
  // The official home; for a second apply or a restore, acc-1 applied once.
  explicit OfficialScene(Operation operation);
  std::string db() const { return world.home + "/state_5.sqlite"; }
  std::string backup_dir() const { return world.app_data + "/codex-official-backup"; }

  // The operation over world.app(), or over `app` when given.
  Result<CodexConfigReport> run(Operation operation);
  Result<CodexConfigReport> run(Operation operation, const CodexApp& app);

  CodexWorld world;
  CodexSessions sessions;
};

// The Codex files and threads at one moment.
struct CodexState {
  std::optional<std::string> auth;
  std::optional<std::string> config;
  std::vector<ThreadProvider> threads;
  bool operator==(const CodexState&) const = default;
};
CodexState state_of(const OfficialScene& scene);

// True when a file whose name ends with `suffix` is anywhere below `folder`.
bool leaves_leftovers(const std::string& folder, const char* suffix);

}  // namespace velloran::testing
