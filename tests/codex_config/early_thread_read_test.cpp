// The read ahead of the thread rows: it serves the operation when it read the
// resolved database, and never holds the operation up when it did not, even
// while it waits on a busy database that the operation does not use.
#include "codex_config/early_thread_read.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "codex_config/codex_apply.h"
#include "codex_config/codex_paths.h"
#include "codex_config/support/codex_sessions.h"
#include "codex_config/support/codex_world.h"

namespace velloran {
namespace {

using testing::CodexWorld;
using testing::make_codex_state_db;
using testing::make_db;
using testing::put_file;
using testing::thread_rows;
using Threads = std::vector<ThreadProvider>;

// Well below the busy timeout: an operation that waited the timeout out on
// the wrong database takes longer.
constexpr auto kNoWait = std::chrono::milliseconds(kStateDbBusyTimeoutMs / 2);

// Another program holding the database at `path` locked (rollback journal).
class HeldDatabase {
 public:
  explicit HeldDatabase(const std::string& path) {
    make_db(path, "PRAGMA journal_mode=DELETE;");
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    held_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~HeldDatabase() {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
  }
  bool held() const { return held_; }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
};

TEST(EarlyThreadRead, ServesTheDatabaseItReadAndStopsForAnother) {
  CodexWorld world;
  world.busy_timeout_ms = kStateDbBusyTimeoutMs;
  const Threads home_rows = {{"h1", "openai"}};
  const Threads other_rows = {{"o1", "custom"}};
  std::string home_db = world.home + "/state_5.sqlite";
  std::string other_db = world.dir / "other/state_5.sqlite";
  std::filesystem::create_directories(world.home);
  std::filesystem::create_directories(world.dir / "other");
  make_codex_state_db(home_db, home_rows);
  make_codex_state_db(other_db, other_rows);
  {
    EarlyThreadRead early(world.app());
    Result<ThreadRead> read = early.rows_of(home_db);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->rows, home_rows);
  }
  // The guess is the home's database, held by another program: asked for
  // another one, the read ahead is stopped at once.
  HeldDatabase codex(home_db);
  ASSERT_TRUE(codex.held());
  auto start = std::chrono::steady_clock::now();
  {
    EarlyThreadRead early(world.app());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // it waits on the lock by now
    Result<ThreadRead> read = early.rows_of(other_db);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->rows, other_rows);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, kNoWait);
  // An operation that ends before asking does not wait either.
  start = std::chrono::steady_clock::now();
  { EarlyThreadRead early(world.app()); }
  EXPECT_LT(std::chrono::steady_clock::now() - start, kNoWait);
}

TEST(EarlyThreadRead, EverySpellingOfSqliteHomeIsFoundAndTheHomeDatabaseNeverWaitedOn) {
  const char* spellings[] = {
      "sqlite_home", "\"sqlite_home\"", "'sqlite_home'", "\"sqlite\\u005fhome\"", "\"\\u0073qlite_home\"",
      "\"sqlite\\U0000005Fhome\"",
  };
  for (const char* key : spellings) {
    SCOPED_TRACE(key);
    CodexWorld world;
    world.busy_timeout_ms = kStateDbBusyTimeoutMs;
    testing::CodexSessions sessions;
    sessions.put("acc-1", "https://relay.test/api", "sk-relay");
    std::string home_db = world.home + "/state_5.sqlite";
    std::string folder = world.dir / "elsewhere";
    std::filesystem::create_directories(world.home);
    std::filesystem::create_directories(folder);
    make_codex_state_db(home_db, {{"h1", "openai"}});
    make_codex_state_db(folder + "/state_5.sqlite", {{"o1", "custom"}});
    put_file(world.home + "/config.toml", std::string(key) + " = \"" + folder + "\"\n");
    EXPECT_EQ(world.paths().state_db_path, folder + "/state_5.sqlite");

    HeldDatabase codex(home_db);
    ASSERT_TRUE(codex.held());
    auto start = std::chrono::steady_clock::now();
    Result<CodexConfigReport> report = apply_codex_config(world.app(), sessions.store, "acc-1");
    EXPECT_LT(std::chrono::steady_clock::now() - start, kNoWait);
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(report->repaired_sessions, 1u);
    EXPECT_EQ(thread_rows(folder + "/state_5.sqlite"), (Threads{{"o1", "vantiro"}}));
  }
}

}  // namespace
}  // namespace velloran
