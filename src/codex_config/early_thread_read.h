// The task database's thread rows, read ahead on a thread of their own while
// an operation still works out its paths. Parsing a large config.toml to find
// the database takes a good part of the time the rows take to read, and the
// database is almost always where it is without that parse.
#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "codex_config/codex_app.h"
#include "codex_config/state_db.h"

namespace velloran {

class EarlyThreadRead {
 public:
  // Starts reading the database at likely_state_db_path, when there is one
  // and it exists. Only SQLite and the real file system are used there, never
  // app.fs, so the caller goes on using app.fs meanwhile.
  explicit EarlyThreadRead(const CodexApp& app);
  // Stops a read still running and waits for it.
  ~EarlyThreadRead();

  EarlyThreadRead(const EarlyThreadRead&) = delete;
  EarlyThreadRead& operator=(const EarlyThreadRead&) = delete;

  // The rows of `db_path`, the database the operation resolved, with its
  // identity, or the failure to read them: those of the read ahead when it
  // read that database (first call only), else read now. A read ahead of
  // another database is stopped, never waited out: it may be waiting on a
  // busy database that the operation does not use.
  Result<ThreadRead> rows_of(const std::string& db_path);

 private:
  // What the caller and the reading thread share, under `mutex`.
  struct Shared {
    std::mutex mutex;
    std::optional<std::string> guessed;  // the path the read ahead took
    std::optional<std::string> wanted;   // the path rows_of was asked for
    std::atomic<bool> stop{false};       // the read ahead is of no use
  };
  struct Outcome {
    std::string db_path;  // empty when nothing was read
    std::optional<Result<ThreadRead>> rows;
  };
  // Tells the reading thread which database is wanted, stopping it when it
  // reads or is about to read another one.
  void want(const std::string& db_path);

  int busy_timeout_ms_;
  std::shared_ptr<Shared> shared_;
  std::future<Outcome> outcome_;
};

}  // namespace velloran
