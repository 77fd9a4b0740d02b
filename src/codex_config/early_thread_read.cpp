// Reading the thread rows ahead of the resolved paths.
#include "codex_config/early_thread_read.h"

#include <utility>

#include "base/run_aside.h"
#include "codex_config/codex_paths.h"

namespace velloran {

EarlyThreadRead::EarlyThreadRead(const CodexApp& app) : busy_timeout_ms_(app.state_db_busy_timeout_ms) {
  const Environment& env = app.env;
  int busy_timeout_ms = busy_timeout_ms_;
  outcome_ = run_aside([&env, busy_timeout_ms]() -> Outcome {
    FileSystem& fs = real_file_system();
    std::optional<std::string> db_path = likely_state_db_path(env, fs);
    if (!db_path) return {};
    Result<bool> exists = state_db_exists(fs, *db_path);
    if (!exists || !*exists) return {};
    return {*db_path, read_existing_thread_providers(*db_path, busy_timeout_ms)};
  });
}

Result<std::vector<ThreadProvider>> EarlyThreadRead::rows_of(const std::string& db_path) {
  if (outcome_.valid()) {
    Outcome outcome = outcome_.get();
    if (!outcome.db_path.empty() && outcome.db_path == db_path && outcome.rows) return std::move(*outcome.rows);
  }
  return read_existing_thread_providers(db_path, busy_timeout_ms_);
}

}  // namespace velloran
