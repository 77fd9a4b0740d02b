// The task database over SQLite.
#include "codex_config/state_db.h"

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

Error error_of(std::string_view text) { return fail(std::string(text)); }

// Opens the existing database read-write; it is never created, so a file
// deleted since the existence test is not brought back empty.
Result<Database> open_database(const std::string& path, int busy_timeout_ms) {
  if (path.find('\0') != std::string::npos) return error_of(codex_text::kDbNotOpenable);
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  Database db(raw);
  if (rc != SQLITE_OK || !db) return error_of(codex_text::kDbNotOpenable);
  if (sqlite3_extended_result_codes(db.get(), 1) != SQLITE_OK ||
      sqlite3_busy_timeout(db.get(), busy_timeout_ms) != SQLITE_OK) {
    return error_of(codex_text::kDbNotOpenable);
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

// Whether `threads` and its `model_provider` column are there.
Status check_threads_table(sqlite3* db) {
  {
    Statement query = prepare(db, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='threads')");
    if (!query || sqlite3_step(query.get()) != SQLITE_ROW ||
        sqlite3_column_type(query.get(), 0) != SQLITE_INTEGER) {
      return error_of(codex_text::kDbTableCheckFailed);
    }
    if (sqlite3_column_int64(query.get(), 0) == 0) return error_of(codex_text::kDbTableMissing);
  }
  Statement query = prepare(db, "PRAGMA table_info(threads)");
  if (!query) return error_of(codex_text::kDbColumnCheckFailed);
  for (;;) {
    int rc = sqlite3_step(query.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return error_of(codex_text::kDbColumnCheckFailed);
    const unsigned char* name = sqlite3_column_text(query.get(), 1);
    if (name == nullptr) return error_of(codex_text::kDbColumnCheckFailed);
    std::string_view column(reinterpret_cast<const char*>(name),
                            static_cast<size_t>(sqlite3_column_bytes(query.get(), 1)));
    if (column == "model_provider") return {};
  }
  return error_of(codex_text::kDbColumnMissing);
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

// Calls `visit(id, provider)` for every row of `threads` after checking the
// table; fails when a row's id is not text or its provider neither text nor
// NULL.
template <class Visit>
Status scan_rows(sqlite3* db, Visit&& visit) {
  if (Status s = check_threads_table(db); !s) return s;
  Statement query = prepare(db, "SELECT id, model_provider FROM threads");
  if (!query) return error_of(codex_text::kDbRowsUnreadable);
  for (;;) {
    int rc = sqlite3_step(query.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return error_of(codex_text::kDbRowsUnparsable);
    std::optional<std::string_view> id = text_view(query.get(), 0);
    if (!id) return error_of(codex_text::kDbRowsUnparsable);
    std::optional<std::string_view> provider;
    if (sqlite3_column_type(query.get(), 1) != SQLITE_NULL) {
      provider = text_view(query.get(), 1);
      if (!provider) return error_of(codex_text::kDbRowsUnparsable);
    }
    visit(*id, provider);
  }
  return {};
}

// How many rows `threads` holds, or 0 when that cannot be told at once: a
// size hint only, asked without waiting on a busy database.
size_t row_count_hint(sqlite3* db, int busy_timeout_ms) {
  sqlite3_busy_timeout(db, 0);
  size_t rows = 0;
  {
    Statement count = prepare(db, "SELECT count(*) FROM threads");
    if (count && sqlite3_step(count.get()) == SQLITE_ROW) {
      sqlite3_int64 value = sqlite3_column_int64(count.get(), 0);
      if (value > 0) rows = static_cast<size_t>(value);
    }
  }
  sqlite3_busy_timeout(db, busy_timeout_ms);
  return rows;
}

Result<std::vector<ThreadProvider>> read_rows(sqlite3* db, int busy_timeout_ms) {
  std::vector<ThreadProvider> threads;
  threads.reserve(row_count_hint(db, busy_timeout_ms));
  Status scanned = scan_rows(db, [&](std::string_view id, std::optional<std::string_view> provider) {
    threads.push_back({std::string(id), provider ? std::optional<std::string>(*provider) : std::nullopt});
  });
  if (!scanned) return fail(scanned.error());
  return threads;
}

// Opens the database and takes its write lock at once. Any failure of the
// BEGIN, not only a busy database, gives the busy text.
Result<Database> begin_write(const std::string& path, int busy_timeout_ms) {
  Result<Database> db = open_database(path, busy_timeout_ms);
  if (!db) return db;
  if (!execute(db->get(), "BEGIN IMMEDIATE")) {
    roll_back(db->get());
    return error_of(codex_text::kDbBusy);
  }
  return db;
}

bool bind_text(sqlite3_stmt* statement, int index, const std::string& text) {
  return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
         SQLITE_OK;
}

// Inside the open transaction: the recorded providers go into a temporary
// table (the last entry of an id wins), then one statement gives each listed
// thread its provider and, with a fallback, one more gives it to the others.
// Rows that already hold their provider are left alone. Any failure ends
// the whole transaction (OR ROLLBACK), so SQLite keeps no statement journal,
// a second copy of every page the updates touch.
bool write_recorded_providers(sqlite3* db, const std::vector<ThreadProvider>& entries,
                              const std::optional<std::string>& fallback) {
  if (!execute(db, "CREATE TEMP TABLE recorded_providers(id TEXT PRIMARY KEY, provider TEXT) WITHOUT ROWID")) {
    return false;
  }
  bool ok = true;
  {
    Statement insert = prepare(db, "INSERT OR REPLACE INTO temp.recorded_providers VALUES (?1, ?2)");
    ok = insert != nullptr;
    for (size_t i = 0; ok && i < entries.size(); ++i) {
      const ThreadProvider& entry = entries[i];
      ok = bind_text(insert.get(), 1, entry.id) &&
           (entry.provider ? bind_text(insert.get(), 2, *entry.provider)
                           : sqlite3_bind_null(insert.get(), 2) == SQLITE_OK) &&
           sqlite3_step(insert.get()) == SQLITE_DONE && sqlite3_reset(insert.get()) == SQLITE_OK;
    }
  }
  ok = ok && execute(db,
                     "UPDATE OR ROLLBACK threads SET model_provider = recorded.provider FROM temp.recorded_providers AS recorded "
                     "WHERE threads.id = recorded.id AND threads.model_provider IS NOT recorded.provider");
  if (ok && fallback) {
    Statement update = prepare(db,
                               "UPDATE OR ROLLBACK threads SET model_provider = ?1 WHERE model_provider IS NOT ?1 "
                               "AND id NOT IN (SELECT id FROM temp.recorded_providers)");
    ok = update && bind_text(update.get(), 1, *fallback) && sqlite3_step(update.get()) == SQLITE_DONE;
  }
  // The table goes with the connection in any case.
  return execute(db, "DROP TABLE temp.recorded_providers") && ok;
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
  return error_of(codex_text::kDbNotOpenable);
}

Result<std::vector<ThreadProvider>> read_thread_providers(FileSystem& fs, const std::string& db_path,
                                                          int busy_timeout_ms) {
  Result<bool> exists = state_db_exists(fs, db_path);
  if (!exists) return fail(exists.error());
  if (!*exists) return std::vector<ThreadProvider>();
  return read_existing_thread_providers(db_path, busy_timeout_ms);
}

Result<std::vector<ThreadProvider>> read_existing_thread_providers(const std::string& db_path, int busy_timeout_ms) {
  Result<Database> db = open_database(db_path, busy_timeout_ms);
  if (!db) return fail(db.error());
  return read_rows(db->get(), busy_timeout_ms);
}

Result<uint64_t> move_threads_to_relay(FileSystem& fs, const std::string& db_path, int busy_timeout_ms) {
  Result<bool> exists = state_db_exists(fs, db_path);
  if (!exists) return fail(exists.error());
  if (!*exists) return uint64_t{0};
  return move_existing_threads_to_relay(db_path, busy_timeout_ms);
}

Result<uint64_t> move_existing_threads_to_relay(const std::string& db_path, int busy_timeout_ms) {
  Result<Database> opened = begin_write(db_path, busy_timeout_ms);
  if (!opened) return fail(opened.error());
  sqlite3* db = opened->get();
  uint64_t changed = 0;
  {
    // A failure ends the whole transaction, so no statement journal is kept.
    Statement update =
        prepare(db, "UPDATE OR ROLLBACK threads SET model_provider=?1 WHERE COALESCE(model_provider, '') <> ?1");
    if (!update || !bind_text(update.get(), 1, kRelayProviderId) || sqlite3_step(update.get()) != SQLITE_DONE) {
      update.reset();
      roll_back(db);
      return error_of(codex_text::kDbMoveFailed);
    }
    changed = static_cast<uint64_t>(sqlite3_changes64(db));
  }
  if (!execute(db, "COMMIT")) {
    roll_back(db);
    return error_of(codex_text::kDbMoveCommitFailed);
  }
  return changed;
}

Status restore_thread_providers(FileSystem& fs, const std::string& db_path,
                                const std::vector<ThreadProvider>& entries,
                                const std::optional<std::string>& fallback, int busy_timeout_ms,
                                bool rows_checked) {
  Result<bool> exists = state_db_exists(fs, db_path);
  if (!exists) return fail(exists.error());
  if (!*exists) return {};
  // Every row is checked on a connection of its own, closed before the write
  // begins.
  if (!rows_checked) {
    Result<Database> db = open_database(db_path, busy_timeout_ms);
    if (!db) return fail(db.error());
    if (Status s = scan_rows(db->get(), [](std::string_view, std::optional<std::string_view>) {}); !s) return s;
  }

  Result<Database> opened = begin_write(db_path, busy_timeout_ms);
  if (!opened) return fail(opened.error());
  sqlite3* db = opened->get();
  if (!write_recorded_providers(db, entries, fallback)) {
    roll_back(db);
    return error_of(codex_text::kDbRestoreFailed);
  }
  if (!execute(db, "COMMIT")) {
    roll_back(db);
    return error_of(codex_text::kDbRestoreCommitFailed);
  }
  return {};
}

}  // namespace velloran
