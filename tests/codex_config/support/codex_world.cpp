// The temporary Codex world of the tests, and task databases for them.
#include "codex_config/support/codex_world.h"

#include <sqlite3.h>

#include <stdexcept>

namespace velloran::testing {
namespace {

// Opens the file read-write, creating it if needed, and throws when it cannot. It closes on
// destruction, so the helpers below release the file even when a statement throws.
struct Db {
  explicit Db(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      throw std::runtime_error("cannot open " + path);
    }
  }
  ~Db() { sqlite3_close_v2(db); }
  void exec(const std::string& sql) {
    char* message = nullptr;
    // On failure, SQLite's message is copied and its buffer freed before the throw, so the
    // exception carries the text without leaking it.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error("SQL failed: " + text);
    }
  }
  sqlite3* db = nullptr;
};

}  // namespace

// dir is declared before home and app_data, so it exists when they are built from it. env points
// CODEX_HOME at home.
CodexWorld::CodexWorld()
    : home(dir / "codex"), app_data(dir / "data/com.vantiro.customer"), env{{"CODEX_HOME", home}} {
  // The lock file of an earlier run: every operation leaves it (empty), so
  // comparing folders before and after one shows only what it changed.
  put_file(app_data + "/" + kOperationLockFileName, "");
}

CodexApp CodexWorld::app() {
  std::string folder = app_data;
  // The lambda captures a copy of the folder path, so each call to the locator returns that path.
  return CodexApp{env, fs, clock, [folder]() -> std::optional<std::string> { return folder; }, busy_timeout_ms};
}

CodexPaths CodexWorld::paths() {
  Result<CodexPaths> paths = resolve_codex_paths(app());
  if (!paths) throw std::runtime_error("resolve_codex_paths failed: " + paths.error());
  return *paths;
}

void make_codex_state_db(const std::string& path, const std::vector<ThreadProvider>& threads) {
  // VELLORAN_SOURCE_DIR comes from the build, so the fixture is found wherever the tests run.
  std::optional<std::string> schema =
      get_file(std::string(VELLORAN_SOURCE_DIR) + "/tests/codex_config/fixtures/codex_state_5_schema.sql");
  if (!schema) throw std::runtime_error("schema fixture missing");
  Db db(path);
  // WAL mode is set before the schema is created, so the file takes the journal mode the CLI's
  // database has.
  db.exec("PRAGMA journal_mode=WAL;");
  db.exec(*schema);
  // Prepared once, then bound and reset for each thread. The other columns get fixed values.
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db.db,
                     "INSERT INTO threads (id, rollout_path, created_at, updated_at, source, model_provider, cwd, "
                     "title, sandbox_policy, approval_mode) VALUES (?1, '/r', 1, 2, 'cli', ?2, '/w', 't', '{}', "
                     "'never')",
                     -1, &insert, nullptr);
  for (const ThreadProvider& thread : threads) {
    sqlite3_bind_text(insert, 1, thread.id.c_str(), -1, SQLITE_TRANSIENT);
    if (thread.provider) {
      sqlite3_bind_text(insert, 2, thread.provider->c_str(), -1, SQLITE_TRANSIENT);
    } else {
      // A thread without a provider is bound as NULL. On a schema that refuses NULL, the step
      // fails and the helper throws.
      sqlite3_bind_null(insert, 2);
    }
    if (sqlite3_step(insert) != SQLITE_DONE) {
      sqlite3_finalize(insert);
      throw std::runtime_error("insert failed");
    }
    // Reset so the same statement can run again with the next thread's bindings.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
}

void make_db(const std::string& path, const std::string& sql) {
  Db db(path);
  db.exec(sql);
}

std::vector<ThreadProvider> thread_rows(const std::string& path) {
  Db db(path);
  sqlite3_stmt* query = nullptr;
  if (sqlite3_prepare_v2(db.db, "SELECT id, model_provider FROM threads ORDER BY id", -1, &query, nullptr) !=
      SQLITE_OK) {
    throw std::runtime_error("cannot read threads");
  }
  std::vector<ThreadProvider> rows;
  while (sqlite3_step(query) == SQLITE_ROW) {
    ThreadProvider row;
    row.id = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
    // sqlite3_column_text gives a null pointer for NULL, so the column type is checked first. This
    // keeps a NULL provider apart from an empty one.
    if (sqlite3_column_type(query, 1) != SQLITE_NULL) {
      row.provider = reinterpret_cast<const char*>(sqlite3_column_text(query, 1));
    }
    rows.push_back(row);
  }
  sqlite3_finalize(query);
  return rows;
}

}  // namespace velloran::testing
