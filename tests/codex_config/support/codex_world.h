// A Codex home and an application data folder in a fresh temporary folder,
// reached through a fault-injecting file system. The application data folder
// already holds the operation lock file.
#pragma once

#include <string>
#include <vector>

#include "codex_config/codex_app.h"
#include "codex_config/codex_paths.h"
#include "codex_config/state_db.h"
#include "codex_config/support/faulty_file_system.h"
#include "codex_config/support/test_files.h"

namespace velloran::testing {

struct CodexWorld {
  CodexWorld();

  TempDir dir;
  std::string home;      // <dir>/codex
  std::string app_data;  // <dir>/data/com.vantiro.customer
  FakeEnvironment env;
  FaultyFileSystem fs;
  SteppingClock clock;
  int busy_timeout_ms = 200;

  CodexApp app();
  // resolve_codex_paths, which must succeed.
  CodexPaths paths();
};

// Creates a task database at `path` from the schema the Codex CLI writes (WAL
// mode), holding `threads`.
void make_codex_state_db(const std::string& path, const std::vector<ThreadProvider>& threads);

// Creates a database at `path` from `sql` (any schema).
void make_db(const std::string& path, const std::string& sql);

// Every (id, model_provider) row of `threads`, ordered by id, read directly.
std::vector<ThreadProvider> thread_rows(const std::string& path);

}  // namespace velloran::testing
