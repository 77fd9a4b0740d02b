// The task database over SQLite.
#include "codex_config/state_db.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include <sqlite3.h>

#include "codex_config/codex_errors.h"
#include "codex_config/path_text.h"

namespace velloran {
namespace {

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// SQLite's answer when another connection holds what a step needs, after the
// busy timeout (SQLITE_BUSY, or SQLITE_LOCKED within one process), or when
// another program has moved the database file away while it was open.
bool is_busy(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED || rc == SQLITE_READONLY_DBMOVED;
}

// The busy text when step `rc` failed on a busy database, else `text`.
Error step_failure(int rc, std::string_view text) { return codex_failure(is_busy(rc) ? codex_text::kDbBusy : text); }

// The same for the call that failed last on `db`.
Error last_failure(sqlite3* db, std::string_view text) { return step_failure(sqlite3_extended_errcode(db), text); }

// Opens the existing database read-write; it is never created, so a file
// deleted since the existence test is not brought back empty.
Result<Database> open_database(const std::string& path, int busy_timeout_ms) {
  if (path.find('\0') != std::string::npos) return codex_failure(codex_text::kDbNotOpenable);
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  Database db(raw);
  if (rc != SQLITE_OK || !db) return codex_failure(codex_text::kDbNotOpenable);
  if (sqlite3_extended_result_codes(db.get(), 1) != SQLITE_OK ||
      sqlite3_busy_timeout(db.get(), busy_timeout_ms) != SQLITE_OK) {
    return codex_failure(codex_text::kDbNotOpenable);
  }
  return db;
}

Statement prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return nullptr;
  }
  return Statement(raw);
}

bool execute(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Ends whatever transaction is still open; the outcome is not needed.
void roll_back(sqlite3* db) {
  if (!sqlite3_get_autocommit(db)) execute(db, "ROLLBACK");
}

// A file at the database path, by device and inode.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// The file at `path` now (links followed, as SQLite opens it), or none when
// nothing is there; a path holding a NUL names no file. Anything but a
// regular file cannot be opened.
Result<std::optional<FileId>> file_at(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::optional<FileId>();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<FileId>();
    return codex_failure(codex_text::kDbNotOpenable);
  }
  if (!S_ISREG(info.st_mode)) return codex_failure(codex_text::kDbNotOpenable);
  return std::optional<FileId>(FileId{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)});
}

// SQLite's data version of the database on `db`: it changes when another
// connection commits to it.
Result<int64_t> data_version(sqlite3* db) {
  Statement query = prepare(db, "PRAGMA data_version");
  if (!query) return last_failure(db, codex_text::kDbRowsUnreadable);
  int rc = sqlite3_step(query.get());
  if (rc != SQLITE_ROW) return step_failure(rc, codex_text::kDbRowsUnreadable);
  return static_cast<int64_t>(sqlite3_column_int64(query.get(), 0));
}

// Whether `threads` and its `model_provider` column are there.
Status check_threads_table(sqlite3* db) {
  {
    Statement query = prepare(db, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='threads')");
    if (!query) return last_failure(db, codex_text::kDbTableCheckFailed);
    int rc = sqlite3_step(query.get());
    if (rc != SQLITE_ROW) return step_failure(rc, codex_text::kDbTableCheckFailed);
    if (sqlite3_column_type(query.get(), 0) != SQLITE_INTEGER) return codex_failure(codex_text::kDbTableCheckFailed);
    if (sqlite3_column_int64(query.get(), 0) == 0) return codex_failure(codex_text::kDbTableMissing);
  }
  Statement query = prepare(db, "PRAGMA table_info(threads)");
  if (!query) return last_failure(db, codex_text::kDbColumnCheckFailed);
  for (;;) {
    int rc = sqlite3_step(query.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return step_failure(rc, codex_text::kDbColumnCheckFailed);
    const unsigned char* name = sqlite3_column_text(query.get(), 1);
    if (name == nullptr) return codex_failure(codex_text::kDbColumnCheckFailed);
    std::string_view column(reinterpret_cast<const char*>(name),
                            static_cast<size_t>(sqlite3_column_bytes(query.get(), 1)));
    if (column == "model_provider") return {};
  }
  return codex_failure(codex_text::kDbColumnMissing);
}

// Column `index` of the current row when it is UTF-8 TEXT; none otherwise.
// The view lasts until the statement moves on.
std::optional<std::string_view> text_view(sqlite3_stmt* statement, int index) {
  if (sqlite3_column_type(statement, index) != SQLITE_TEXT) return std::nullopt;
  const unsigned char* text = sqlite3_column_text(statement, index);
  if (text == nullptr) return std::nullopt;
  std::string_view value(reinterpret_cast<const char*>(text),
                         static_cast<size_t>(sqlite3_column_bytes(statement, index)));
  if (!is_valid_utf8(value)) return std::nullopt;
  return value;
}

// Calls `visit(id, provider)` for every row of `threads`, whose table has
// been checked; fails when a row's id is not text or its provider neither
// text nor NULL.
template <class Visit>
Status scan_checked_rows(sqlite3* db, Visit&& visit) {
  Statement query = prepare(db, "SELECT id, model_provider FROM threads");
  if (!query) return last_failure(db, codex_text::kDbRowsUnreadable);
  for (;;) {
    int rc = sqlite3_step(query.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return step_failure(rc, codex_text::kDbRowsUnparsable);
    std::optional<std::string_view> id = text_view(query.get(), 0);
    if (!id) return codex_failure(codex_text::kDbRowsUnparsable);
    std::optional<std::string_view> provider;
    if (sqlite3_column_type(query.get(), 1) != SQLITE_NULL) {
      provider = text_view(query.get(), 1);
      if (!provider) return codex_failure(codex_text::kDbRowsUnparsable);
    }
    visit(*id, provider);
  }
  return {};
}

// Checks the table, then every row as above.
Status check_rows(sqlite3* db) {
  if (Status s = check_threads_table(db); !s) return s;
  return scan_checked_rows(db, [](std::string_view, std::optional<std::string_view>) {});
}

// How many rows `threads` holds, or 0 when that cannot be told: a size hint
// only. Asked inside the read transaction the table check began, so it never
// waits on a busy database.
size_t row_count_hint(sqlite3* db) {
  Statement count = prepare(db, "SELECT count(*) FROM threads");
  if (!count || sqlite3_step(count.get()) != SQLITE_ROW) return 0;
  sqlite3_int64 value = sqlite3_column_int64(count.get(), 0);
  return value > 0 ? static_cast<size_t>(value) : 0;
}

// Inside a read transaction: the table check, then every row.
Result<std::vector<ThreadProvider>> read_rows(sqlite3* db) {
  if (Status s = check_threads_table(db); !s) return fail(s.error());
  std::vector<ThreadProvider> threads;
  threads.reserve(row_count_hint(db));
  Status scanned = scan_checked_rows(db, [&](std::string_view id, std::optional<std::string_view> provider) {
    threads.push_back({std::string(id), provider ? std::optional<std::string>(*provider) : std::nullopt});
  });
  if (!scanned) return fail(scanned.error());
  return threads;
}

// While it lives, `db` waits on a busy database only as long as `*stop` is
// unset, and a statement in progress ends once it is set.
class StoppableWait {
 public:
  StoppableWait(sqlite3* db, int busy_timeout_ms, const std::atomic<bool>* stop)
      : db_(db), busy_timeout_ms_(busy_timeout_ms), stop_(stop) {
    sqlite3_busy_handler(db_, &StoppableWait::on_busy, this);
    sqlite3_progress_handler(db_, kProgressSteps, &StoppableWait::on_progress, this);
  }
  ~StoppableWait() {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    sqlite3_busy_timeout(db_, busy_timeout_ms_);
  }
  StoppableWait(const StoppableWait&) = delete;
  StoppableWait& operator=(const StoppableWait&) = delete;

 private:
  // Virtual machine steps between two looks at the flag.
  static constexpr int kProgressSteps = 10000;

  static int on_busy(void* self, int tries) {
    auto* wait = static_cast<StoppableWait*>(self);
    if (*wait->stop_ || static_cast<int64_t>(tries) * kStateDbStopCheckMs >= wait->busy_timeout_ms_) return 0;
    sqlite3_sleep(kStateDbStopCheckMs);
    return 1;
  }
  static int on_progress(void* self) { return *static_cast<StoppableWait*>(self)->stop_ ? 1 : 0; }

  sqlite3* db_;
  int busy_timeout_ms_;
  const std::atomic<bool>* stop_;
};

// The rows and the data version, both inside one read transaction so that no
// commit can fall between them.
Result<ThreadRead> read_in_transaction(sqlite3* db) {
  if (!execute(db, "BEGIN")) return last_failure(db, codex_text::kDbRowsUnreadable);
  ThreadRead read;
  Result<std::vector<ThreadProvider>> rows = read_rows(db);
  Result<int64_t> version = rows ? data_version(db) : Result<int64_t>(int64_t{0});
  roll_back(db);
  if (!rows) return fail(rows.error());
  if (!version) return fail(version.error());
  read.rows = std::move(*rows);
  read.identity.data_version = *version;
  return read;
}

// Takes the write lock at once. Any failure of the BEGIN, not only a busy
// database, gives the busy text.
Status begin_immediate(sqlite3* db) {
  if (!execute(db, "BEGIN IMMEDIATE")) {
    roll_back(db);
    return codex_failure(codex_text::kDbBusy);
  }
  return {};
}

Result<Database> begin_write(const std::string& path, int busy_timeout_ms) {
  Result<Database> db = open_database(path, busy_timeout_ms);
  if (!db) return db;
  if (Status s = begin_immediate(db->get()); !s) return fail(s.error());
  return db;
}

// Inside the write transaction on the read's connection: the database at
// `path` must still be the one read. Anything else is answered with the busy
// text: something else is working on Codex's database.
Status check_still_read(sqlite3* db, const std::string& path, const StateDbIdentity& read) {
  Result<std::optional<FileId>> now = file_at(path);
  if (!now) return fail(now.error());
  if (!*now || **now != FileId{read.device, read.inode}) return codex_failure(codex_text::kDbBusy);
  Result<int64_t> version = data_version(db);
  if (!version) return fail(version.error());
  if (*version != read.data_version) return codex_failure(codex_text::kDbBusy);
  return {};
}

// The read's connection inside a write transaction, after the checks above;
// null when there was no database and there still is none.
Result<sqlite3*> begin_checked_write(const std::string& path, const StateDbIdentity& read, int busy_timeout_ms) {
  if (!read.present) {
    Result<std::optional<FileId>> now = file_at(path);
    if (!now) return fail(now.error());
    if (*now) return codex_failure(codex_text::kDbBusy);  // created since the read
    return static_cast<sqlite3*>(nullptr);
  }
  sqlite3* db = read.connection.get();
  if (db == nullptr) return codex_failure(codex_text::kDbNotOpenable);
  sqlite3_busy_timeout(db, busy_timeout_ms);
  if (Status s = begin_immediate(db); !s) return fail(s.error());
  if (Status s = check_still_read(db, path, read); !s) {
    roll_back(db);
    return fail(s.error());
  }
  return db;
}

bool bind_text(sqlite3_stmt* statement, int index, const std::string& text) {
  return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
         SQLITE_OK;
}

// Commits the open transaction; `text` unless SQLite reports the database
// busy (a reader that outlasts the timeout, in rollback-journal mode).
Status commit(sqlite3* db, std::string_view text) {
  if (execute(db, "COMMIT")) return {};
  Error failure = last_failure(db, text);
  roll_back(db);
  return failure;
}

// Inside the open transaction: every thread not on the relay moves to it,
// then the transaction commits. A failure ends the whole transaction (OR
// ROLLBACK), so no statement journal is kept.
Result<uint64_t> move_and_commit(sqlite3* db) {
  uint64_t changed = 0;
  {
    Statement update =
        prepare(db, "UPDATE OR ROLLBACK threads SET model_provider=?1 WHERE COALESCE(model_provider, '') <> ?1");
    if (!update) {
      Error failure = last_failure(db, codex_text::kDbMoveFailed);
      roll_back(db);
      return failure;
    }
    int rc = bind_text(update.get(), 1, kRelayProviderId) ? sqlite3_step(update.get()) : SQLITE_ERROR;
    if (rc != SQLITE_DONE) {
      update.reset();
      roll_back(db);
      return step_failure(rc, codex_text::kDbMoveFailed);
    }
    changed = static_cast<uint64_t>(sqlite3_changes64(db));
  }
  if (Status s = commit(db, codex_text::kDbMoveCommitFailed); !s) return fail(s.error());
  return changed;
}

// Inside the open transaction: the recorded providers go into a temporary
// table (the last entry of an id wins), then one statement gives each listed
// thread its provider and, with a fallback, one more gives it to the others.
// Rows that already hold their provider are left alone. Any failure ends
// the whole transaction (OR ROLLBACK), so SQLite keeps no statement journal,
// a second copy of every page the updates touch. SQLITE_OK, or the failing
// step's code.
int write_recorded_providers(sqlite3* db, const std::vector<ThreadProvider>& entries,
                             const std::optional<std::string>& fallback) {
  if (!execute(db, "CREATE TEMP TABLE recorded_providers(id TEXT PRIMARY KEY, provider TEXT) WITHOUT ROWID")) {
    return sqlite3_extended_errcode(db);
  }
  int rc = SQLITE_OK;
  {
    Statement insert = prepare(db, "INSERT OR REPLACE INTO temp.recorded_providers VALUES (?1, ?2)");
    if (!insert) rc = sqlite3_extended_errcode(db);
    for (size_t i = 0; rc == SQLITE_OK && i < entries.size(); ++i) {
      const ThreadProvider& entry = entries[i];
      bool bound = bind_text(insert.get(), 1, entry.id) &&
                   (entry.provider ? bind_text(insert.get(), 2, *entry.provider)
                                   : sqlite3_bind_null(insert.get(), 2) == SQLITE_OK);
      rc = bound ? sqlite3_step(insert.get()) : SQLITE_ERROR;
      if (rc == SQLITE_DONE) rc = sqlite3_reset(insert.get());
    }
  }
  if (rc == SQLITE_OK &&
      !execute(db,
               "UPDATE OR ROLLBACK threads SET model_provider = recorded.provider FROM temp.recorded_providers AS "
               "recorded WHERE threads.id = recorded.id AND threads.model_provider IS NOT recorded.provider")) {
    rc = sqlite3_extended_errcode(db);
  }
  if (rc == SQLITE_OK && fallback) {
    Statement update = prepare(db,
                               "UPDATE OR ROLLBACK threads SET model_provider = ?1 WHERE model_provider IS NOT ?1 "
                               "AND id NOT IN (SELECT id FROM temp.recorded_providers)");
    if (!update) {
      rc = sqlite3_extended_errcode(db);
    } else {
      rc = bind_text(update.get(), 1, *fallback) ? sqlite3_step(update.get()) : SQLITE_ERROR;
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
  }
  // The table goes with the connection in any case.
  if (!execute(db, "DROP TABLE temp.recorded_providers") && rc == SQLITE_OK) rc = sqlite3_extended_errcode(db);
  return rc;
}

// Inside the open transaction: the restore's updates, then the commit.
Status restore_and_commit(sqlite3* db, const std::vector<ThreadProvider>& entries,
                          const std::optional<std::string>& fallback) {
  int rc = write_recorded_providers(db, entries, fallback);
  if (rc != SQLITE_OK) {
    roll_back(db);
    return step_failure(rc, codex_text::kDbRestoreFailed);
  }
  return commit(db, codex_text::kDbRestoreCommitFailed);
}

}  // namespace

// A look-up that fails for another reason than "no such file" is not taken
// for a missing database, which would leave the threads out of a backup or
// skip their restore.
Result<bool> state_db_exists(FileSystem& fs, const std::string& db_path) {
  switch (look_up(fs, db_path)) {
    case Presence::kPresent: return true;
    case Presence::kAbsent: return false;
    case Presence::kUnknown: break;
  }
  return codex_failure(codex_text::kDbNotOpenable);
}

Result<ThreadRead> read_thread_rows(const std::string& db_path, int busy_timeout_ms,
                                    const std::atomic<bool>* stop) {
  // The file is looked at before the open and after the read: the same file
  // both times is the one SQLite opened and read.
  for (int attempt = 0; attempt < kStateDbReadAttempts; ++attempt) {
    if (stop != nullptr && *stop) return codex_failure(codex_text::kDbBusy);
    Result<std::optional<FileId>> before = file_at(db_path);
    if (!before) return fail(before.error());
    if (!*before) return ThreadRead();
    Result<Database> db = open_database(db_path, busy_timeout_ms);
    if (!db) return fail(db.error());
    Result<ThreadRead> read = [&] {
      if (stop == nullptr) return read_in_transaction(db->get());
      StoppableWait wait(db->get(), busy_timeout_ms, stop);
      return read_in_transaction(db->get());
    }();
    if (!read) return read;
    Result<std::optional<FileId>> after = file_at(db_path);
    if (!after) return fail(after.error());
    if (*after != *before) continue;
    StateDbIdentity& identity = read->identity;
    identity.present = true;
    identity.device = (*before)->device;
    identity.inode = (*before)->inode;
    identity.connection = std::shared_ptr<sqlite3>(db->release(), CloseDatabase());
    return read;
  }
  return codex_failure(codex_text::kDbBusy);
}

Result<std::vector<ThreadProvider>> read_thread_providers(FileSystem& fs, const std::string& db_path,
                                                          int busy_timeout_ms) {
  Result<bool> exists = state_db_exists(fs, db_path);
  if (!exists) return fail(exists.error());
  if (!*exists) return std::vector<ThreadProvider>();
  Result<ThreadRead> read = read_thread_rows(db_path, busy_timeout_ms);
  if (!read) return fail(read.error());
  return std::move(read->rows);
}

Result<uint64_t> move_read_threads_to_relay(const std::string& db_path, const StateDbIdentity& read,
                                            int busy_timeout_ms) {
  Result<sqlite3*> db = begin_checked_write(db_path, read, busy_timeout_ms);
  if (!db) return fail(db.error());
  if (*db == nullptr) return uint64_t{0};
  return move_and_commit(*db);
}

Result<uint64_t> move_threads_to_relay(FileSystem& fs, const std::string& db_path, int busy_timeout_ms) {
  Result<bool> exists = state_db_exists(fs, db_path);
  if (!exists) return fail(exists.error());
  if (!*exists) return uint64_t{0};
  Result<Database> db = begin_write(db_path, busy_timeout_ms);
  if (!db) return fail(db.error());
  return move_and_commit(db->get());
}

Status restore_thread_providers(FileSystem& fs, const std::string& db_path,
                                const std::vector<ThreadProvider>& entries,
                                const std::optional<std::string>& fallback, int busy_timeout_ms) {
  Result<bool> exists = state_db_exists(fs, db_path);
  if (!exists) return fail(exists.error());
  if (!*exists) return {};
  // Every row is checked on a connection of its own, closed before the write
  // begins.
  {
    Result<Database> db = open_database(db_path, busy_timeout_ms);
    if (!db) return fail(db.error());
    if (Status s = check_rows(db->get()); !s) return s;
  }
  Result<Database> db = begin_write(db_path, busy_timeout_ms);
  if (!db) return fail(db.error());
  return restore_and_commit(db->get(), entries, fallback);
}

Status restore_read_thread_providers(const std::string& db_path, const StateDbIdentity& read,
                                     const std::vector<ThreadProvider>& entries,
                                     const std::optional<std::string>& fallback, int busy_timeout_ms) {
  Result<sqlite3*> db = begin_checked_write(db_path, read, busy_timeout_ms);
  if (!db) return fail(db.error());
  if (*db == nullptr) return {};
  return restore_and_commit(*db, entries, fallback);
}

}  // namespace velloran
