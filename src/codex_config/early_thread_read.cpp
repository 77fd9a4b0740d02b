// Reading the thread rows ahead of the resolved paths.
#include "codex_config/early_thread_read.h"

#include <utility>

#include "base/run_aside.h"
#include "codex_config/codex_paths.h"

namespace velloran {

EarlyThreadRead::EarlyThreadRead(const CodexApp& app)
    : busy_timeout_ms_(app.state_db_busy_timeout_ms), shared_(std::make_shared<Shared>()) {
  const Environment& env = app.env;
  int busy_timeout_ms = busy_timeout_ms_;
  // The thread shares `shared_` (through its own reference) and `env`, which
  // outlives the operation; the destructor waits for it.
  outcome_ = run_aside([&env, busy_timeout_ms, shared = shared_]() -> Outcome {
    FileSystem& fs = real_file_system();
    std::optional<std::string> db_path = likely_state_db_path(env, fs);
    if (!db_path) return {};
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      // If rows_of has already asked for another path, the guess is dropped before any read.
      // Otherwise guessed is recorded under the same mutex, so want and the thread cannot both
      // miss a mismatch.
      if (shared->wanted && *shared->wanted != *db_path) return {};
      shared->guessed = *db_path;
    }
    Result<bool> exists = state_db_exists(fs, *db_path);
    // A missing database, or one that cannot be looked up, gives an empty Outcome, so rows_of
    // reads the database itself.
    if (!exists || !*exists) return {};
    return {*db_path, read_thread_rows(*db_path, busy_timeout_ms, &shared->stop)};
  });
}

EarlyThreadRead::~EarlyThreadRead() {
  // stop is set first so that a read still running ends early instead of being waited out.
  shared_->stop = true;
  if (outcome_.valid()) outcome_.wait();
}

void EarlyThreadRead::want(const std::string& db_path) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->wanted = db_path;
  if (shared_->guessed && *shared_->guessed != db_path) shared_->stop = true;
}

Result<ThreadRead> EarlyThreadRead::rows_of(const std::string& db_path) {
  if (outcome_.valid()) {
    want(db_path);
    Outcome outcome = outcome_.get();
    // outcome_.get() leaves the future invalid, so only the first call can use the read ahead. A
    // matching read ahead is returned even when it failed. A different path, or no read at all,
    // falls through to a fresh read.
    if (!outcome.db_path.empty() && outcome.db_path == db_path && outcome.rows) return std::move(*outcome.rows);
  }
  return read_thread_rows(db_path, busy_timeout_ms_);
}

}  // namespace velloran
