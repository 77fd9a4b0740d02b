// The task database's thread rows, read ahead on a thread of their own while
// an operation still works out its paths. Parsing a large config.toml to find
// the database takes a good part of the time the rows take to read, and the
// database is almost always where it is without that parse.
#pragma once

#include <future>
#include <optional>
#include <string>
#include <vector>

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
  // Waits for a read still running.
  ~EarlyThreadRead() = default;

  EarlyThreadRead(const EarlyThreadRead&) = delete;
  EarlyThreadRead& operator=(const EarlyThreadRead&) = delete;

  // The rows of `db_path`, a database the operation has found to exist, or
  // the failure to read them: those of the read ahead when it was of that
  // database and found it (first call only), else read now. Waits for the
  // read ahead.
  Result<std::vector<ThreadProvider>> rows_of(const std::string& db_path);

 private:
  struct Outcome {
    std::string db_path;  // empty when nothing was read
    std::optional<Result<std::vector<ThreadProvider>>> rows;
  };
  int busy_timeout_ms_;
  std::future<Outcome> outcome_;
};

}  // namespace velloran
