// Where the Codex files are: the home, the task database, the program's files.
#include "codex_config/codex_paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "codex_config/codex_errors.h"
#include "codex_config/support/codex_world.h"

namespace velloran {
namespace {

using testing::CodexWorld;
using testing::put_file;

// "<d>" in a case's texts stands for the test's temporary folder.
std::string expand(std::string text, const std::string& dir) {
  // Searches again from the start after each replacement, so every "<d>" in the text is replaced,
  // not only the first.
  for (size_t at; (at = text.find("<d>")) != std::string::npos;) text.replace(at, 3, dir);
  return text;
}

void set_mtime(const std::string& path, time_t seconds, long nanoseconds = 0) {
  // Access and modification times are both set to the same instant; flag 0 follows a symbolic link
  // to its target.
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct PathCase {
  const char* name;
  std::map<std::string, std::string> env;    // values may hold "<d>"
  std::map<std::string, std::string> files;  // path (with "<d>") -> bytes
  std::map<std::string, time_t> mtimes;      // path (with "<d>") -> seconds
  // When false, the application-data folder provider is swapped for one that returns none.
  bool app_data_available;
  const char* expected_home;   // with "<d>"; null when the call fails
  // Expected path of the task database; path cases without an expected failure set it.
  const char* expected_db;     // with "<d>"
  const char* expected_error;  // when the call fails
};

// Home comes from CODEX_HOME whenever it is set, even empty, and must be absolute; otherwise from
// USERPROFILE, then from HOME, with ".codex" appended. The database comes from a top-level string
// sqlite_home, then CODEX_SQLITE_HOME, then a choice between home/state_5.sqlite (A) and
// home/sqlite/state_5.sqlite (B).
TEST(ResolveCodexPaths, FollowsTheRulesInOrder) {
  // Errors are checked in the order home, config.toml, app data. A file counts as present only
  // through its main file, not a -wal alone. With both present, B wins only when its newest
  // companion is strictly newer: in "B's -wal newer", A's newest is 3000 and B's is 3001, so B
  // wins; equal times keep A.
  const PathCase cases[] = {
      {"home from CODEX_HOME", {{"CODEX_HOME", "<d>/h"}, {"HOME", "<d>/u"}}, {}, {}, true, "<d>/h",
       "<d>/h/state_5.sqlite", nullptr},
      {"trailing slash kept", {{"CODEX_HOME", "<d>/h/"}}, {}, {}, true, "<d>/h/", "<d>/h/state_5.sqlite", nullptr},
      {"empty CODEX_HOME does not fall back", {{"CODEX_HOME", ""}, {"USERPROFILE", "<d>/p"}}, {}, {}, true, nullptr,
       nullptr, codex_text::kHomeNotAbsolute.data()},
      {"relative CODEX_HOME", {{"CODEX_HOME", "codex"}}, {}, {}, true, nullptr, nullptr,
       codex_text::kHomeNotAbsolute.data()},
      {"dot-relative CODEX_HOME", {{"CODEX_HOME", "./codex"}}, {}, {}, true, nullptr, nullptr,
       codex_text::kHomeNotAbsolute.data()},
      {"USERPROFILE before HOME", {{"USERPROFILE", "<d>/p"}, {"HOME", "<d>/u"}}, {}, {}, true, "<d>/p/.codex",
       "<d>/p/.codex/state_5.sqlite", nullptr},
      {"empty USERPROFILE fails without HOME", {{"USERPROFILE", ""}, {"HOME", "<d>/u"}}, {}, {}, true, nullptr,
       nullptr, codex_text::kHomeNotAbsolute.data()},
      {"HOME only", {{"HOME", "<d>/u"}}, {}, {}, true, "<d>/u/.codex", "<d>/u/.codex/state_5.sqlite", nullptr},
      {"nothing set", {}, {}, {}, true, nullptr, nullptr, codex_text::kHomeUndetermined.data()},
      {"sqlite_home beats CODEX_SQLITE_HOME",
       {{"CODEX_HOME", "<d>/h"}, {"CODEX_SQLITE_HOME", "<d>/env"}},
       {{"<d>/h/config.toml", "sqlite_home = \"<d>/state\"\n"}}, {}, true, "<d>/h", "<d>/state/state_5.sqlite",
       nullptr},
      {"integer sqlite_home is ignored",
       {{"CODEX_HOME", "<d>/h"}, {"CODEX_SQLITE_HOME", "<d>/env"}},
       {{"<d>/h/config.toml", "sqlite_home = 5\n"}}, {}, true, "<d>/h", "<d>/env/state_5.sqlite", nullptr},
      {"sqlite_home inside a table is ignored",
       {{"CODEX_HOME", "<d>/h"}},
       {{"<d>/h/config.toml", "[x]\nsqlite_home = \"/elsewhere\"\n"}}, {}, true, "<d>/h", "<d>/h/state_5.sqlite",
       nullptr},
      {"relative sqlite_home fails despite CODEX_SQLITE_HOME",
       {{"CODEX_HOME", "<d>/h"}, {"CODEX_SQLITE_HOME", "<d>/env"}},
       {{"<d>/h/config.toml", "sqlite_home = \"state\"\n"}}, {}, true, nullptr, nullptr,
       codex_text::kSqliteHomeNotAbsolute.data()},
      {"empty CODEX_SQLITE_HOME fails", {{"CODEX_HOME", "<d>/h"}, {"CODEX_SQLITE_HOME", ""}}, {}, {}, true, nullptr,
       nullptr, codex_text::kSqliteHomeNotAbsolute.data()},
      {"config.toml not UTF-8", {{"CODEX_HOME", "<d>/h"}}, {{"<d>/h/config.toml", "model = \"\xFF\"\n"}}, {}, true,
       nullptr, nullptr, codex_text::kConfigUnreadable.data()},
      {"config.toml not TOML", {{"CODEX_HOME", "<d>/h"}}, {{"<d>/h/config.toml", "model = \n"}}, {}, true, nullptr,
       nullptr, codex_text::kConfigNotToml.data()},
      {"home failure wins over config failure", {{"CODEX_HOME", "rel"}}, {{"<d>/rel/config.toml", "= \n"}}, {}, true,
       nullptr, nullptr, codex_text::kHomeNotAbsolute.data()},
      {"config failure wins over app data", {{"CODEX_HOME", "<d>/h"}}, {{"<d>/h/config.toml", "= \n"}}, {}, false,
       nullptr, nullptr, codex_text::kConfigNotToml.data()},
      {"app data unavailable after config.toml was read", {{"CODEX_HOME", "<d>/h"}},
       {{"<d>/h/config.toml", "model = \"m\"\n"}}, {}, false, nullptr, nullptr,
       codex_text::kAppDataUndetermined.data()},
      {"only A present", {{"CODEX_HOME", "<d>/h"}}, {{"<d>/h/state_5.sqlite", "a"}}, {}, true, "<d>/h",
       "<d>/h/state_5.sqlite", nullptr},
      {"only B present", {{"CODEX_HOME", "<d>/h"}}, {{"<d>/h/sqlite/state_5.sqlite", "b"}}, {}, true, "<d>/h",
       "<d>/h/sqlite/state_5.sqlite", nullptr},
      {"B with only a -wal file counts as absent", {{"CODEX_HOME", "<d>/h"}},
       {{"<d>/h/sqlite/state_5.sqlite-wal", "b"}}, {}, true, "<d>/h", "<d>/h/state_5.sqlite", nullptr},
      {"both present, B's -wal newer", {{"CODEX_HOME", "<d>/h"}},
       {{"<d>/h/state_5.sqlite", "a"}, {"<d>/h/state_5.sqlite-shm", "a"}, {"<d>/h/sqlite/state_5.sqlite", "b"},
        {"<d>/h/sqlite/state_5.sqlite-wal", "b"}},
       {{"<d>/h/state_5.sqlite", 2000}, {"<d>/h/state_5.sqlite-shm", 3000}, {"<d>/h/sqlite/state_5.sqlite", 1000},
        {"<d>/h/sqlite/state_5.sqlite-wal", 3001}},
       true, "<d>/h", "<d>/h/sqlite/state_5.sqlite", nullptr},
      {"both present, equal times", {{"CODEX_HOME", "<d>/h"}},
       {{"<d>/h/state_5.sqlite", "a"}, {"<d>/h/sqlite/state_5.sqlite", "b"}},
       {{"<d>/h/state_5.sqlite", 5000}, {"<d>/h/sqlite/state_5.sqlite", 5000}}, true, "<d>/h",
       "<d>/h/state_5.sqlite", nullptr},
      {"both present, A newer", {{"CODEX_HOME", "<d>/h"}},
       {{"<d>/h/state_5.sqlite", "a"}, {"<d>/h/sqlite/state_5.sqlite", "b"}},
       {{"<d>/h/state_5.sqlite", 6000}, {"<d>/h/sqlite/state_5.sqlite", 5000}}, true, "<d>/h",
       "<d>/h/state_5.sqlite", nullptr},
      // Past 2262 a time no longer fits in 64 bits of nanoseconds.
      {"both present, A in the year 2350", {{"CODEX_HOME", "<d>/h"}},
       {{"<d>/h/state_5.sqlite", "a"}, {"<d>/h/sqlite/state_5.sqlite", "b"}},
       {{"<d>/h/state_5.sqlite", 12'000'000'000}, {"<d>/h/sqlite/state_5.sqlite", 5000}}, true, "<d>/h",
       "<d>/h/state_5.sqlite", nullptr},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    CodexWorld world;
    const std::string& d = world.dir.path();
    // An empty fake environment, so variables from the real process cannot change a case.
    world.env = testing::FakeEnvironment();
    for (const auto& [name, value] : c.env) world.env.set(name, expand(value, d));
    for (const auto& [path, bytes] : c.files) put_file(expand(path, d), expand(bytes, d));
    for (const auto& [path, seconds] : c.mtimes) set_mtime(expand(path, d), seconds);
    CodexApp app = world.app();
    if (!c.app_data_available) app.application_data_folder = [] { return std::optional<std::string>(); };

    // Resolving only reads: the tree must be identical afterwards, so no home or database folder
    // is created.
    auto before = testing::tree_of(d);
    // Taken before config.toml is parsed, from the environment and the file system alone.
    std::optional<std::string> likely_db = likely_state_db_path(app.env, app.fs);
    Result<CodexPaths> paths = resolve_codex_paths(app);
    EXPECT_EQ(testing::tree_of(d), before) << "resolving must create nothing";
    if (c.expected_error != nullptr) {
      ASSERT_FALSE(paths.ok());
      EXPECT_EQ(paths.error(), c.expected_error);
      continue;
    }
    ASSERT_TRUE(paths.ok()) << paths.error();
    // The guess made without parsing config.toml is the resolved database,
    // or none when config.toml may name another.
    auto config = c.files.find("<d>/h/config.toml");
    // The test checks only for the text "sqlite_home", so even an ignored one, such as an integer
    // or a key inside a table, makes the guess none.
    if (config != c.files.end() && config->second.find("sqlite_home") != std::string::npos) {
      EXPECT_EQ(likely_db, std::nullopt);
    } else {
      EXPECT_EQ(likely_db, paths->state_db_path);
    }
    std::string home = expand(c.expected_home, d);
    EXPECT_EQ(paths->codex_home, home);
    // A slash is inserted only when home lacks a trailing one: "<d>/h/" gives "<d>/h/auth.json",
    // not a doubled slash.
    EXPECT_EQ(paths->auth_path, expand(c.expected_home, d) + (home.back() == '/' ? "" : "/") + "auth.json");
    EXPECT_EQ(paths->config_path, expand(c.expected_home, d) + (home.back() == '/' ? "" : "/") + "config.toml");
    EXPECT_EQ(paths->state_db_path, expand(c.expected_db, d));
    // The program's own files always live under the app-data folder, whatever the Codex home is.
    EXPECT_EQ(paths->backup_dir, world.app_data + "/codex-official-backup");
    EXPECT_EQ(paths->manifest_path, world.app_data + "/codex-official-backup/manifest.json");
    EXPECT_EQ(paths->active_account_path, world.app_data + "/codex-active-account");
  }
}

TEST(ResolveCodexPaths, SqliteHomeWithNulIsNeverCutShort) {
  CodexWorld world;
  put_file(world.home + "/config.toml", "sqlite_home = \"" + world.dir.path() + "/a\\u0000b\"\n");
  // The folder that a cut-short path would name.
  testing::put_file(world.dir / "a/state_5.sqlite", "not a database");
  Result<CodexPaths> paths = resolve_codex_paths(world.app());
  ASSERT_TRUE(paths.ok()) << paths.error();
  // The resolved path keeps the NUL and everything after it.
  EXPECT_NE(paths->state_db_path.find('\0'), std::string::npos);
  // Every presence check treats such a path as absent.
  EXPECT_FALSE(is_present(world.fs, paths->state_db_path));
}

TEST(StateDbLastModified, TakesTheLatestCompanionOrTheEpoch) {
  CodexWorld world;
  std::string db = world.dir / "state_5.sqlite";
  // With no database or companion file present, the result is 0.
  EXPECT_EQ(state_db_last_modified(world.fs, db), 0);
  put_file(db + "-shm", "");
  set_mtime(db + "-shm", 100, 5);
  // Seconds and nanoseconds combine into one nanosecond count: 100 s and 5 ns give
  // 100'000'000'005.
  EXPECT_EQ(state_db_last_modified(world.fs, db), 100'000'000'005);
  put_file(db, "");
  set_mtime(db, 100, 7);
  // The main file at 100 s 7 ns is now the newest of the three, so it sets the result.
  EXPECT_EQ(state_db_last_modified(world.fs, db), 100'000'000'007);
  // Looks at a single companion by suffix; a missing -wal gives nullopt rather than 0.
  EXPECT_EQ(file_modified_time(world.fs, db, "-wal"), std::nullopt);
  EXPECT_EQ(file_modified_time(world.fs, db, "-shm"), 100'000'000'005);
  // Times outside what 64 bits of nanoseconds hold keep their order.
  put_file(db + "-wal", "");
  // 12'000'000'000 s is 1.2e19 ns, past the roughly 9.22e18 a signed 64-bit count holds, yet the
  // result still compares as newer.
  set_mtime(db + "-wal", 12'000'000'000);
  EXPECT_GT(state_db_last_modified(world.fs, db), 100'000'000'007);
}

}  // namespace
}  // namespace velloran
