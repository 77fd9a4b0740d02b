// The task database: real SQLite files, the Codex CLI's own schema, a second
// connection for the busy cases and triggers for real statement failures.
#include "codex_config/state_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "codex_config/codex_app.h"
#include "codex_config/codex_errors.h"
#include "codex_config/support/codex_world.h"

namespace velloran {
namespace {

using testing::make_codex_state_db;
using testing::make_db;
using testing::thread_rows;
using Threads = std::vector<ThreadProvider>;

// Busy timeout passed to almost every call below. At 200 ms, a case that must end in kDbBusy gives
// up quickly.
constexpr int kShortTimeoutMs = 200;

// A minimal threads table with no NOT NULL constraint, so rows may hold a NULL provider. The title
// column lets other statements write a row without touching its provider.
const char* kPlainSchema = "CREATE TABLE threads (id TEXT PRIMARY KEY, model_provider TEXT, title TEXT);";

// A second connection of another program (Codex itself) to the same file.
class OtherConnection {
 public:
  // Opens an existing file read-write without SQLITE_OPEN_CREATE, on a handle of its own. Its
  // locks therefore compete with those of the code under test.
  explicit OtherConnection(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
  }
  ~OtherConnection() { sqlite3_close_v2(db_); }
  bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  std::string journal_mode() {
    std::string mode;
    sqlite3_exec(
        db_, "PRAGMA journal_mode",
        [](void* out, int, char** values, char**) {
          *static_cast<std::string*>(out) = values[0] ? values[0] : "";
          return 0;
        },
        &mode, nullptr);
    return mode;
  }

 private:
  sqlite3* db_ = nullptr;
};

// A rollback-journal database of two threads, one without a provider.
struct TwoThreadDb {
  testing::TempDir dir;
  testing::FaultyFileSystem fs;
  std::string db = make(dir / "state_5.sqlite");
  // The rows as made, ordered by id: a with openai and b with NULL. Tests compare results against
  // this.
  Threads before = thread_rows(db);

  // make_db sets no journal mode, so the file stays in SQLite's default rollback-journal mode. The
  // busy tests that use this scene depend on that mode.
  static std::string make(const std::string& db) {
    make_db(db, std::string(kPlainSchema) + "INSERT INTO threads VALUES ('a', 'openai', ''), ('b', NULL, '');");
    return db;
  }
};

TEST(StateDb, MissingDatabaseIsEmptyAndNeverCreated) {
  testing::TempDir dir;
  testing::FaultyFileSystem fs;
  std::string db = dir / "state_5.sqlite";
  Result<Threads> read = read_thread_providers(fs, db, kShortTimeoutMs);
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read->empty());
  Result<uint64_t> moved = move_threads_to_relay(fs, db, kShortTimeoutMs);
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(*moved, 0u);
  EXPECT_TRUE(restore_thread_providers(fs, db, {{"a", "openai"}}, "openai", kShortTimeoutMs).ok());
  // An empty listing shows that none of the three calls created the database or any journal file
  // beside it.
  EXPECT_TRUE(testing::tree_of(dir.path()).empty());
}

TEST(StateDb, SchemaAndRowChecksGiveTheirTexts) {
  struct Case {
    const char* name;
    const char* sql;
    std::string_view expected;
  };
  // Names are compared exactly: a column spelled Model_Provider counts as missing. Integer or blob
  // values, and text that is not valid UTF-8, make the rows unparsable. A view named threads
  // counts as no table.
  const Case cases[] = {
      {"no threads table", "CREATE TABLE other (id TEXT);", codex_text::kDbTableMissing},
      {"column differs in case", "CREATE TABLE threads (id TEXT, Model_Provider TEXT);", codex_text::kDbColumnMissing},
      {"no provider column", "CREATE TABLE threads (id TEXT, provider TEXT);", codex_text::kDbColumnMissing},
      {"integer id", "CREATE TABLE threads (id, model_provider TEXT); INSERT INTO threads VALUES (1, 'openai');",
       codex_text::kDbRowsUnparsable},
      {"blob provider",
       "CREATE TABLE threads (id TEXT, model_provider); INSERT INTO threads VALUES ('a', x'6f70656e6169');",
       codex_text::kDbRowsUnparsable},
      {"integer provider", "CREATE TABLE threads (id TEXT, model_provider); INSERT INTO threads VALUES ('a', 5);",
       codex_text::kDbRowsUnparsable},
      {"provider not UTF-8",
       "CREATE TABLE threads (id TEXT, model_provider TEXT); "
       "INSERT INTO threads VALUES ('a', CAST(x'ff' AS TEXT));",
       codex_text::kDbRowsUnparsable},
      {"threads is a view", "CREATE VIEW threads AS SELECT 'a' AS id, 'openai' AS model_provider;",
       codex_text::kDbTableMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::FaultyFileSystem fs;
    std::string db = dir / "state_5.sqlite";
    // Each case gets a fresh folder and file, so no case sees another's schema.
    make_db(db, c.sql);
    Result<Threads> read = read_thread_providers(fs, db, kShortTimeoutMs);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), c.expected);
    // The restore reads first and passes the read's text on unchanged.
    Status restore = restore_thread_providers(fs, db, {}, "openai", kShortTimeoutMs);
    ASSERT_FALSE(restore.ok());
    EXPECT_EQ(restore.error(), c.expected);
  }
}

TEST(StateDb, FileThatIsNoDatabaseFailsTheTableCheck) {
  testing::TempDir dir;
  testing::FaultyFileSystem fs;
  std::string db = dir / "state_5.sqlite";
  // 4096 bytes of 'x' exist at the path, but they do not form a database file.
  testing::put_file(db, std::string(4096, 'x'));
  Result<Threads> read = read_thread_providers(fs, db, kShortTimeoutMs);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), codex_text::kDbTableCheckFailed);
  // On the same file, a move answers kDbBusy rather than the table-check text the read gave.
  Result<uint64_t> moved = move_threads_to_relay(fs, db, kShortTimeoutMs);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), codex_text::kDbBusy);
  // The file is byte-for-byte unchanged, so neither call rewrote it.
  EXPECT_EQ(testing::get_file(db), std::string(4096, 'x'));
}

TEST(StateDb, FolderAtTheDatabasePathCannotBeOpened) {
  testing::TempDir dir;
  testing::FaultyFileSystem fs;
  std::string db = dir / "state_5.sqlite";
  // Writing a file inside the path makes the path itself a folder, so the database path exists but
  // cannot be opened as a file.
  testing::put_file(db + "/x", "");
  Result<Threads> read = read_thread_providers(fs, db, kShortTimeoutMs);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), codex_text::kDbNotOpenable);
}

TEST(StateDb, WorksOnTheDatabaseTheCodexCliWrites) {
  testing::TempDir dir;
  testing::FaultyFileSystem fs;
  std::string db = dir / "state_5.sqlite";
  // t3 already carries the relay provider and t4 an empty one. The move below therefore changes
  // three rows: t1, t2 and t4.
  const Threads official = {{"t1", "openai"}, {"t2", "custom"}, {"t3", "vantiro"}, {"t4", ""}};
  make_codex_state_db(db, official);

  Result<Threads> read = read_thread_providers(fs, db, kShortTimeoutMs);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, official);

  Result<uint64_t> moved = move_threads_to_relay(fs, db, kShortTimeoutMs);
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(*moved, 3u) << "t3 is already on the relay";
  EXPECT_EQ(thread_rows(db), (Threads{{"t1", "vantiro"}, {"t2", "vantiro"}, {"t3", "vantiro"}, {"t4", "vantiro"}}));
  // A second move finds every row already on the relay and reports 0. The count is of rows
  // actually changed, not rows visited.
  Result<uint64_t> again = move_threads_to_relay(fs, db, kShortTimeoutMs);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, 0u);

  // Every thread has an entry, so the fallback is never used. The rows return exactly to the
  // original, including t4's empty provider.
  ASSERT_TRUE(restore_thread_providers(fs, db, official, "openai", kShortTimeoutMs).ok());
  EXPECT_EQ(thread_rows(db), official);

  // Codex's NOT NULL column refuses a thread without provider: the whole
  // restore is rolled back.
  ASSERT_TRUE(move_threads_to_relay(fs, db, kShortTimeoutMs).ok());
  Status null_restore = restore_thread_providers(fs, db, {{"t1", "openai"}, {"t2", std::nullopt}}, std::nullopt,
                                                 kShortTimeoutMs);
  ASSERT_FALSE(null_restore.ok());
  EXPECT_EQ(null_restore.error(), codex_text::kDbRestoreFailed);
  // All four rows keep the relay provider, t1 included, even though t1's own entry was valid.
  EXPECT_EQ(thread_rows(db), (Threads{{"t1", "vantiro"}, {"t2", "vantiro"}, {"t3", "vantiro"}, {"t4", "vantiro"}}));

  // Still the CLI's WAL database.
  EXPECT_EQ(OtherConnection(db).journal_mode(), "wal");
}

TEST(StateDb, MoveCountsNullAndEmptyProviders) {
  testing::TempDir dir;
  testing::FaultyFileSystem fs;
  std::string db = dir / "state_5.sqlite";
  make_db(db, std::string(kPlainSchema) +
                  "INSERT INTO threads VALUES ('a', NULL, ''), ('b', '', ''), ('c', 'vantiro', ''), ('d', 'x', '');");
  Result<Threads> read = read_thread_providers(fs, db, kShortTimeoutMs);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, (Threads{{"a", std::nullopt}, {"b", ""}, {"c", "vantiro"}, {"d", "x"}}));
  Result<uint64_t> moved = move_threads_to_relay(fs, db, kShortTimeoutMs);
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(*moved, 3u);
}

TEST(StateDb, EmptyTableMovesNothingAndRestoresNothing) {
  testing::TempDir dir;
  testing::FaultyFileSystem fs;
  std::string db = dir / "state_5.sqlite";
  make_codex_state_db(db, {});
  Result<uint64_t> moved = move_threads_to_relay(fs, db, kShortTimeoutMs);
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(*moved, 0u);
  // An entry whose id has no row is skipped without error, and no row is inserted for it.
  EXPECT_TRUE(restore_thread_providers(fs, db, {{"gone", "openai"}}, "openai", kShortTimeoutMs).ok());
  EXPECT_TRUE(thread_rows(db).empty());
}

TEST(StateDb, RestoreChoosesEntryThenFallbackThenCurrent) {
  struct Case {
    const char* name;
    Threads entries;
    std::optional<std::string> fallback;
    Threads expected;
  };
  // This id holds a quote and a second statement. Its row is found only if the id reaches SQLite
  // as a bound value; had the text been run as SQL, the table would be gone and thread_rows would
  // throw.
  const std::string odd_id = "x'); DROP TABLE threads; --";
  // Each row takes its entry's provider if one is listed, otherwise the fallback if one is given,
  // otherwise keeps its current value. An entry with no provider writes NULL. Ids without a row
  // are ignored, and a repeated id takes its last entry.
  const Case cases[] = {
      {"entries, no fallback: others keep theirs",
       {{"a", "openai"}, {"gone", "other"}},
       std::nullopt,
       {{"a", "openai"}, {"b", "vantiro"}, {"c", std::nullopt}, {odd_id, "vantiro"}}},
      {"fallback for unlisted threads",
       {{"a", "openai"}},
       "fallback",
       {{"a", "openai"}, {"b", "fallback"}, {"c", "fallback"}, {odd_id, "fallback"}}},
      {"entry without provider gives NULL",
       {{"b", std::nullopt}},
       std::nullopt,
       {{"a", "vantiro"}, {"b", std::nullopt}, {"c", std::nullopt}, {odd_id, "vantiro"}}},
      {"the last entry of an id wins",
       {{"a", "first"}, {"a", "last"}},
       std::nullopt,
       {{"a", "last"}, {"b", "vantiro"}, {"c", std::nullopt}, {odd_id, "vantiro"}}},
      {"ids are bound, never spliced into SQL",
       {{odd_id, "openai"}},
       std::nullopt,
       {{"a", "vantiro"}, {"b", "vantiro"}, {"c", std::nullopt}, {odd_id, "openai"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::FaultyFileSystem fs;
    std::string db = dir / "state_5.sqlite";
    make_db(db, std::string(kPlainSchema) +
                    "INSERT INTO threads VALUES ('a', 'vantiro', ''), ('b', 'vantiro', ''), ('c', NULL, ''), "
                    "('x''); DROP TABLE threads; --', 'vantiro', '');");
    Status s = restore_thread_providers(fs, db, c.entries, c.fallback, kShortTimeoutMs);
    ASSERT_TRUE(s.ok()) << s.error();
    Threads rows = thread_rows(db);
    Threads expected = c.expected;
    // thread_rows returns rows ordered by id, so the expected list is sorted by id before the
    // comparison.
    std::sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) { return x.id < y.id; });
    EXPECT_EQ(rows, expected);
  }
}

TEST(StateDb, FailingStatementRollsBackTheWholeTransaction) {
  testing::TempDir dir;
  testing::FaultyFileSystem fs;
  std::string db = dir / "state_5.sqlite";
  const Threads before = {{"a", "openai"}, {"b", "openai"}, {"c", "openai"}};
  make_codex_state_db(db, before);
  // make_db reopens the existing file and only adds a trigger, so the schema and rows stay.
  // RAISE(ABORT) then fails any statement that updates row c's provider.
  make_db(db,
          "CREATE TRIGGER refuse_c BEFORE UPDATE OF model_provider ON threads WHEN OLD.id = 'c' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END;");

  Result<uint64_t> moved = move_threads_to_relay(fs, db, kShortTimeoutMs);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), codex_text::kDbMoveFailed);
  // Every row is still openai, so the changes the move made before reaching c were undone with it.
  EXPECT_EQ(thread_rows(db), before);

  Status restored = restore_thread_providers(fs, db, {}, "fallback", kShortTimeoutMs);
  ASSERT_FALSE(restored.ok());
  EXPECT_EQ(restored.error(), codex_text::kDbRestoreFailed);
  EXPECT_EQ(thread_rows(db), before) << "a and b were updated before c failed, and rolled back";
}

TEST(StateDb, WriterHoldingTheDatabaseMakesMoveAndRestoreBusy) {
  // Runs with the short timeout and with kStateDbBusyTimeoutMs. The writer never lets go inside
  // the wait, so both runs must end in kDbBusy.
  for (int timeout_ms : {kShortTimeoutMs, kStateDbBusyTimeoutMs}) {
    SCOPED_TRACE(timeout_ms);
    testing::TempDir dir;
    testing::FaultyFileSystem fs;
    std::string db = dir / "state_5.sqlite";
    const Threads before = {{"a", "openai"}, {"b", "custom"}};
    make_codex_state_db(db, before);
    OtherConnection codex(db);
    // The database from make_codex_state_db is in WAL mode, where BEGIN IMMEDIATE takes the write
    // lock at once while reads can continue.
    ASSERT_TRUE(codex.exec("BEGIN IMMEDIATE"));
    Result<uint64_t> moved = move_threads_to_relay(fs, db, timeout_ms);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error(), codex_text::kDbBusy);
    if (timeout_ms == kShortTimeoutMs) {
      Status restored = restore_thread_providers(fs, db, {}, "x", timeout_ms);
      ASSERT_FALSE(restored.ok());
      EXPECT_EQ(restored.error(), codex_text::kDbBusy);
    }
    ASSERT_TRUE(codex.exec("ROLLBACK"));
    // Once the writer rolls back, the rows are as made, which shows the failed calls wrote
    // nothing.
    EXPECT_EQ(thread_rows(db), before);
  }
}

TEST(StateDb, ReadWaitsOutAWriterThatLetsGoWithinTheTimeout) {
  // In rollback-journal mode a reader waits while a writer holds the file.
  TwoThreadDb scene;
  auto& [dir, fs, db, before] = scene;
  OtherConnection codex(db);
  // In rollback-journal mode, BEGIN EXCLUSIVE takes the exclusive lock at once, which blocks
  // readers too.
  ASSERT_TRUE(codex.exec("BEGIN EXCLUSIVE"));
  // The connection commits after 300 ms, inside kStateDbBusyTimeoutMs, so the read below waits for
  // it rather than failing.
  std::thread lets_go([&codex] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    codex.exec("COMMIT");
  });
  Result<Threads> read = read_thread_providers(fs, db, kStateDbBusyTimeoutMs);
  // The join comes before any assertion. A failed ASSERT returns from the test, and leaving a
  // joinable thread behind would end the program.
  lets_go.join();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, before);
}

TEST(StateDb, ReaderThatOutlastsTheTimeoutMakesCommitBusy) {
  // In rollback-journal mode a commit must wait for every reader to finish.
  TwoThreadDb scene;
  auto& [dir, fs, db, before] = scene;
  OtherConnection reader(db);
  // BEGIN is deferred. The SELECT takes a shared lock that the still-open transaction keeps until
  // COMMIT.
  ASSERT_TRUE(reader.exec("BEGIN; SELECT count(*) FROM threads;"));

  Result<uint64_t> moved = move_threads_to_relay(fs, db, kShortTimeoutMs);
  ASSERT_FALSE(moved.ok());
  // A rollback-journal commit needs the exclusive lock, which cannot be taken while the reader's
  // shared lock stays, so the wait runs out.
  EXPECT_EQ(moved.error(), codex_text::kDbBusy);
  Status restored = restore_thread_providers(fs, db, {}, "x", kShortTimeoutMs);
  ASSERT_FALSE(restored.ok());
  EXPECT_EQ(restored.error(), codex_text::kDbBusy);

  ASSERT_TRUE(reader.exec("COMMIT"));
  // The rows are unchanged: both failed writes were rolled back.
  EXPECT_EQ(thread_rows(db), before);
  // Nothing was left locked: the next move succeeds.
  Result<uint64_t> later = move_threads_to_relay(fs, db, kShortTimeoutMs);
  ASSERT_TRUE(later.ok());
  // a (openai) and b (NULL) both move to the relay, which gives 2.
  EXPECT_EQ(*later, 2u);
}

TEST(StateDb, HeldLockAnswersBusyAtEveryStep) {
  // Another connection holds an exclusive lock, so SQLite reports busy at the
  // first step that touches the file: the table check of a read or a
  // restore, the BEGIN IMMEDIATE of a move.
  struct Lock {
    const char* name;
    bool wal;
    const char* sql;
  };
  const Lock locks[] = {
      {"rollback journal, exclusive transaction", false, "BEGIN EXCLUSIVE"},
      {"WAL, exclusive locking mode", true,
       "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE threads SET title = 'x';"},
  };
  for (const Lock& lock : locks) {
    SCOPED_TRACE(lock.name);
    testing::TempDir dir;
    testing::FaultyFileSystem fs;
    std::string db = dir / "state_5.sqlite";
    const Threads before = {{"a", "openai"}, {"b", "custom"}};
    make_codex_state_db(db, before);
    // make_codex_state_db leaves the file in WAL mode. This switches it back to a rollback journal
    // for the first kind of lock.
    if (!lock.wal) make_db(db, "PRAGMA journal_mode=DELETE;");
    auto codex = std::make_unique<OtherConnection>(db);
    ASSERT_TRUE(codex->exec(lock.sql));

    Result<Threads> read = read_thread_providers(fs, db, kShortTimeoutMs);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), codex_text::kDbBusy);
    Status restored = restore_thread_providers(fs, db, {}, "x", kShortTimeoutMs);
    ASSERT_FALSE(restored.ok());
    EXPECT_EQ(restored.error(), codex_text::kDbBusy);
    Result<uint64_t> moved = move_threads_to_relay(fs, db, kShortTimeoutMs);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error(), codex_text::kDbBusy);

    ASSERT_TRUE(codex->exec("ROLLBACK"));
    codex.reset();  // an exclusive locking mode holds the lock until the close
    EXPECT_EQ(thread_rows(db), before);
  }
}

TEST(StateDb, StoppedReadEndsItsWaitOnABusyDatabase) {
  TwoThreadDb scene;
  auto& [dir, fs, db, before] = scene;
  OtherConnection codex(db);
  ASSERT_TRUE(codex.exec("BEGIN EXCLUSIVE"));
  // The other thread sets the flag after about 100 ms, while the read is still waiting on the
  // exclusive lock.
  std::atomic<bool> stop{false};
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
  });
  auto start = std::chrono::steady_clock::now();
  // read_thread_rows watches this flag during its busy wait. Once the flag turns true, it gives up
  // and answers kDbBusy.
  Result<ThreadRead> read = read_thread_rows(db, kStateDbBusyTimeoutMs, &stop);
  auto waited = std::chrono::steady_clock::now() - start;
  stopper.join();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), codex_text::kDbBusy);
  // The stop came at about 100 ms, so the read must end well before the full timeout would: under
  // half of kStateDbBusyTimeoutMs.
  EXPECT_LT(waited, std::chrono::milliseconds(kStateDbBusyTimeoutMs / 2));
  ASSERT_TRUE(codex.exec("ROLLBACK"));

  // Unstopped, a stoppable read waits for the lock like any other.
  stop = false;
  ASSERT_TRUE(codex.exec("BEGIN EXCLUSIVE"));
  std::thread lets_go([&codex] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    codex.exec("COMMIT");
  });
  Result<ThreadRead> waited_out = read_thread_rows(db, kStateDbBusyTimeoutMs, &stop);
  lets_go.join();
  ASSERT_TRUE(waited_out.ok()) << waited_out.error();
  // The unstopped read returns both rows as they were made, once the writer commits at about 300
  // ms.
  EXPECT_EQ(waited_out->rows, before);
}

TEST(StateDb, WritesAfterAReadChangeOnlyTheDatabaseItRead) {
  // Between a read and the write that follows it, the database at the path
  // changes: nothing is written and the write answers busy.
  struct Case {
    const char* name;
    bool present;  // a database is there at the read
    // Runs between the read and the write, and may touch, replace, remove or create the file at
    // the path.
    std::function<void(const std::string& db)> change;
    // When true, the write must answer kDbBusy and leave the file exactly as the change left it.
    bool refused;
  };
  // The content of a different database, used by the cases that replace or create the file.
  const Threads other = {{"n", "azure"}};
  const Case cases[] = {
      {"unchanged", true, [](const std::string&) {}, false},
      {"read by another connection", true, [](const std::string& db) { thread_rows(db); }, false},
      {"still none", false, [](const std::string&) {}, false},
      {"written by another connection", true,
       [](const std::string& db) { ASSERT_TRUE(OtherConnection(db).exec("UPDATE threads SET title = 'x'")); },
       true},
      {"replaced", true,
       [&](const std::string& db) {
         make_codex_state_db(db + ".new", other);
         std::filesystem::rename(db + ".new", db);
       },
       true},
      {"removed", true, [](const std::string& db) { std::filesystem::remove(db); }, true},
      {"created", false, [&](const std::string& db) { make_codex_state_db(db, other); }, true},
  };
  for (const Case& c : cases) {
    for (bool restore : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (restore ? ", restore" : ", move"));
      testing::TempDir dir;
      std::string db = dir / "state_5.sqlite";
      if (c.present) make_codex_state_db(db, {{"a", "openai"}, {"b", "custom"}});
      Result<ThreadRead> read = read_thread_rows(db, kShortTimeoutMs);
      ASSERT_TRUE(read.ok()) << read.error();
      // The identity taken at the read records whether a database was at the path. The write later
      // checks the path against it.
      EXPECT_EQ(read->identity.present, c.present);
      c.change(db);
      // Captured after the change, so a refused write is compared with what the change left, not
      // with the original rows.
      Threads changed = std::filesystem::exists(db) ? thread_rows(db) : Threads();
      // Both writes take the identity from the read. The lambda turns a move's count into a Status
      // so both outcomes are checked alike.
      Status written = restore ? restore_read_thread_providers(db, read->identity, {}, "fallback", kShortTimeoutMs)
                               : [&]() -> Status {
                                   Result<uint64_t> moved =
                                       move_read_threads_to_relay(db, read->identity, kShortTimeoutMs);
                                   if (!moved) return fail(moved.error());
                                   return {};
                                 }();
      if (c.refused) {
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error(), codex_text::kDbBusy);
        Threads now = std::filesystem::exists(db) ? thread_rows(db) : Threads();
        EXPECT_EQ(now, changed);
      } else {
        ASSERT_TRUE(written.ok()) << written.error();
        // Only reading the file, or having no file at both the read and the write, still counts as
        // the database that was read.
        const char* provider = restore ? "fallback" : kRelayProviderId;
        if (c.present) {
          // With no database present there are no rows to check. Otherwise every row must carry
          // the provider the write sets.
          for (const ThreadProvider& row : thread_rows(db)) EXPECT_EQ(row.provider, provider);
        }
      }
    }
  }
}

}  // namespace
}  // namespace velloran
