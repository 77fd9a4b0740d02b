// The official Codex scene of the interruption tests.
#include "codex_config/support/official_scene.h"

#include <gtest/gtest.h>

#include "codex_config/codex_apply.h"
#include "codex_config/codex_restore.h"

namespace velloran::testing {

const std::string kOfficialAuth = "{\"OPENAI_API_KEY\":\"sk-official\",\"auth_mode\":\"chatgpt\"}";
const std::string kOfficialConfig = "model_provider = \"custom\"\n[model_providers.custom]\nname = \"c\"\n";
// The two threads carry different providers, so a test can see which rows an operation rewrote and
// which it left alone.
const std::vector<ThreadProvider> kOfficialThreads = {{"t1", "openai"}, {"t2", "custom"}};

const char* name_of(Operation operation) {
  switch (operation) {
    case Operation::kFirstApply: return "first apply";
    case Operation::kSecondApply: return "second apply";
    case Operation::kRestore: return "restore";
  }
  return "?";
}

// The two accounts differ in URL and key, so a second apply visibly replaces the first. A failed
// setup apply is reported with ADD_FAILURE rather than an early return, so the scene is still
// fully built and the test still runs.
OfficialScene::OfficialScene(Operation operation) {
  sessions.put("acc-1", "https://relay.test/api", "sk-one");
  sessions.put("acc-2", "https://relay.test/other", "sk-two");
  put_file(world.home + "/auth.json", kOfficialAuth);
  put_file(world.home + "/config.toml", kOfficialConfig);
  make_codex_state_db(db(), kOfficialThreads);
  if (operation != Operation::kFirstApply) {
    Result<CodexConfigReport> applied = apply_codex_config(world.app(), sessions.store, "acc-1");
    if (!applied) ADD_FAILURE() << applied.error();
  }
}

Result<CodexConfigReport> OfficialScene::run(Operation operation) { return run(operation, world.app()); }

Result<CodexConfigReport> OfficialScene::run(Operation operation, const CodexApp& app) {
  if (operation == Operation::kRestore) return restore_official_codex_config(app);
  // The first apply installs acc-1. The second switches the home that the constructor already set
  // to acc-1 over to acc-2.
  return apply_codex_config(app, sessions.store, operation == Operation::kFirstApply ? "acc-1" : "acc-2");
}

// A missing auth.json or config.toml becomes nullopt, so "file absent" compares as different from
// "file empty".
CodexState state_of(const OfficialScene& scene) {
  return {get_file(scene.world.home + "/auth.json"), get_file(scene.world.home + "/config.toml"),
          thread_rows(scene.db())};
}

bool leaves_leftovers(const std::string& folder, const char* suffix) {
  std::string_view end(suffix);
  for (const auto& [path, bytes] : tree_of(folder)) {
    // Tests the end of each relative path; for example, with suffix ".tmp" the path "x/a.tmp"
    // matches. Folders and links are checked too, since tree_of lists them as well.
    if (path.size() >= end.size() && path.compare(path.size() - end.size(), std::string::npos, end) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace velloran::testing
