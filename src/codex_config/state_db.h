// Codex's task database (state_5.sqlite): the provider of every thread, and
// moving threads between providers.
//
// The database belongs to Codex: it is opened in place only when it exists
// (never created), a connection lives for one call or, for a read whose
// writes follow, as long as its StateDbIdentity; only `threads.model_provider`
// is written, always inside one BEGIN IMMEDIATE transaction that either
// commits whole or is rolled back.
// Ids and providers are always bound as parameters, never put into SQL text.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "codex_config/file_system.h"

struct sqlite3;

namespace velloran {

// The provider id that the relay's config.toml names.
inline constexpr const char* kRelayProviderId = "vantiro";

struct ThreadProvider {
  std::string id;
  std::optional<std::string> provider;  // none when model_provider is NULL

  bool operator==(const ThreadProvider&) const = default;
};

// Whether the database exists. A look-up that fails for another reason than
// "no such file" fails as opening the database does.
Result<bool> state_db_exists(FileSystem& fs, const std::string& db_path);

// Which database one read found at its path, so that a later write can tell
// that it is still that database: the same file (device and inode) with
// nothing committed to it by anyone else since (SQLite's data version on the
// connection that read it, kept open for the writes), or still no file at
// all. Copies share the connection; use one copy at a time.
struct StateDbIdentity {
  bool present = false;  // false: nothing was at the path
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t data_version = 0;
  std::shared_ptr<sqlite3> connection;
};

// The rows one read gave, and the database they came from.
struct ThreadRead {
  std::vector<ThreadProvider> rows;
  StateDbIdentity identity;
};

// How often a read starts again when the file at the path was replaced while
// it read, before it gives up with the busy text.
inline constexpr int kStateDbReadAttempts = 3;

// Every (id, model_provider) row of `threads` at `db_path`, in the order
// SQLite returns them, with the identity of the database read; no rows and
// an absent identity when nothing is there. Uses SQLite and the real file
// system alone, so another thread may run it while the caller uses its own
// FileSystem. Fails with a state-database text; SQLite reporting the
// database busy at any step gives the busy text. Once `*stop` is set (from
// another thread) the read gives up within kStateDbStopCheckMs, with the busy
// text, even while it waits on a busy database.
Result<ThreadRead> read_thread_rows(const std::string& db_path, int busy_timeout_ms,
                                    const std::atomic<bool>* stop = nullptr);

// How long a stoppable read sleeps between two tries of a busy database.
inline constexpr int kStateDbStopCheckMs = 5;

// Every row as above, after the existence test through `fs`; empty when the
// database does not exist.
Result<std::vector<ThreadProvider>> read_thread_providers(FileSystem& fs, const std::string& db_path,
                                                          int busy_timeout_ms);

// Sets every thread not yet on kRelayProviderId to it, when the database at
// `db_path` is still the one `read` describes (checked inside the write
// transaction); the number of threads changed (0 when there was and is no
// database). A database replaced, created or removed since, or written by
// another connection, is left unchanged and answers the busy text.
Result<uint64_t> move_read_threads_to_relay(const std::string& db_path, const StateDbIdentity& read,
                                            int busy_timeout_ms);

// The same move on whatever database is there now, with no earlier read to
// hold it to (0 when the database does not exist).
Result<uint64_t> move_threads_to_relay(FileSystem& fs, const std::string& db_path, int busy_timeout_ms);

// Gives every current thread the provider `entries` records for it (the last
// entry of an id wins), else `fallback` when given, else its own provider.
// Entries for threads that no longer exist are ignored. The rows are checked
// as read_thread_providers checks them before anything is written.
Status restore_thread_providers(FileSystem& fs, const std::string& db_path,
                                const std::vector<ThreadProvider>& entries,
                                const std::optional<std::string>& fallback, int busy_timeout_ms);

// The same restore on the database `read` describes, whose rows that read
// has checked: nothing is written, and the answer is the busy text, when the
// database at `db_path` is no longer that one (as move_read_threads_to_relay
// checks it). Nothing to do when there was and is no database.
Status restore_read_thread_providers(const std::string& db_path, const StateDbIdentity& read,
                                     const std::vector<ThreadProvider>& entries,
                                     const std::optional<std::string>& fallback, int busy_timeout_ms);

}  // namespace velloran
