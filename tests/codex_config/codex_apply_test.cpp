// Applying an account to Codex on real files and a real task database: the
// backup is made once, the files and threads are rewritten, and a failure
// after the first change puts back what was there.
#include "codex_config/codex_apply.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "codex_config/codex_diagnose.h"
#include "codex_config/codex_errors.h"
#include "codex_config/codex_restore.h"
#include "codex_config/official_backup.h"
#include "codex_config/operation_lock.h"
#include "codex_config/sha256.h"
#include "codex_config/support/codex_sessions.h"
#include "codex_config/support/codex_world.h"
#include "codex_config/support/event_before_write.h"
#include "codex_config/support/forwarding_file_system.h"

namespace velloran {
namespace {

using testing::CodexSessions;
using testing::CodexWorld;
using testing::EventBeforeWrite;
using testing::get_file;
using testing::mode_of;
using testing::put_file;
using testing::thread_rows;
using testing::tree_of;

const std::string kFreshConfig =
    "model_provider = \"vantiro\"\nmodel = \"gpt-6\"\nreview_model = \"gpt-6\"\n"
    "model_reasoning_effort = \"medium\"\n\n[model_providers]\n\n[model_providers.vantiro]\n"
    "name = \"vantiro\"\nbase_url = \"https://relay.test/api/v1\"\nwire_api = \"responses\"\n"
    "requires_openai_auth = true\n";
const std::string kOfficialAuth = "{\"OPENAI_API_KEY\":\"sk-official\",\"tokens\":{\"id_token\":\"x\"}}";
const std::string kOfficialConfig = "model = \"o3\"\nmodel_provider = \"openai\"\n# mine\n";
const std::vector<ThreadProvider> kOfficialThreads = {{"t1", "openai"}, {"t2", "custom"}, {"t3", "vantiro"}};

// A world with an account "acc-1" on https://relay.test/api.
struct Scene {
  Scene() {
    sessions.put("acc-1", "https://relay.test/api", "sk-relay");
    sessions.put("acc-2", "http://127.0.0.1:8080/", "sk-second");
  }
  Result<CodexConfigReport> apply(const std::string& account = "acc-1") {
    return apply_codex_config(world.app(), sessions.store, account);
  }
  std::string db() const { return world.home + "/state_5.sqlite"; }
  // Official Codex files and threads, as a user's machine holds them.
  void make_official() {
    put_file(world.home + "/auth.json", kOfficialAuth);
    put_file(world.home + "/config.toml", kOfficialConfig);
    testing::make_codex_state_db(db(), kOfficialThreads);
  }

  CodexWorld world;
  CodexSessions sessions;
};

// The 1-based number, counted from now, of the first call of a clean apply of
// "acc-1" in a copy of `scene` whose trace entry starts with `prefix`.
int first_call_after(Scene& scene, const std::string& prefix) {
  Scene copy;
  copy.make_official();
  int start = copy.world.fs.calls();
  EXPECT_TRUE(copy.apply().ok());
  // The copy lives in another folder: compare with its own paths.
  std::string wanted = prefix;
  for (const std::string& from : {scene.world.dir.path()}) {
    if (wanted.find(from) != std::string::npos) wanted.replace(wanted.find(from), from.size(), copy.world.dir.path());
  }
  const auto& trace = copy.world.fs.trace();
  for (size_t i = start; i < trace.size(); ++i) {
    if (trace[i].rfind(wanted, 0) == 0) return static_cast<int>(i) - start + 1;
  }
  ADD_FAILURE() << "no call " << wanted;
  return 0;
}

// True when the lock can be taken now (no operation left it held).
bool lock_is_free() {
  auto taken = std::async(std::launch::async, [] { return codex_operation_lock().ok(); });
  return taken.wait_for(std::chrono::seconds(5)) == std::future_status::ready && taken.get();
}

TEST(ApplyCodexConfig, FreshHomeIsCreatedWrittenAndBackedUpAsEmpty) {
  Scene scene;
  Result<CodexConfigReport> report = scene.apply();
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(serialize_codex_config_report(*report),
            R"({"healthy":true,"configured":true,"currentAccountId":"acc-1","provider":"vantiro",)"
            R"("model":"gpt-6","relayUrl":"https://relay.test/api/v1","backupAvailable":true,)"
            R"("repairedSessions":0,"restartRequired":true,"issues":[],"warnings":[]})");

  const CodexWorld& w = scene.world;
  EXPECT_EQ(get_file(w.home + "/auth.json"), "{\n  \"OPENAI_API_KEY\": \"sk-relay\"\n}\n");
  EXPECT_EQ(get_file(w.home + "/config.toml"), kFreshConfig);
  EXPECT_EQ(get_file(w.app_data + "/codex-active-account"), "acc-1");
  EXPECT_EQ(mode_of(w.home + "/auth.json"), 0600u);
  EXPECT_EQ(mode_of(w.app_data + "/codex-active-account"), 0600u);
  EXPECT_EQ(get_file(w.app_data + "/codex-official-backup/manifest.json"),
            "{\n  \"version\": 1,\n  \"codexHome\": \"" + w.home +
                "\",\n  \"authExisted\": false,\n  \"configExisted\": false,\n  \"authSha256\": null,\n"
                "  \"configSha256\": null,\n  \"officialProvider\": null,\n  \"threadProviders\": []\n}");
  // Only the two Codex files: no probe, temporary or database file is left.
  EXPECT_EQ(tree_of(w.home).size(), 2u);
  EXPECT_FALSE(testing::exists(w.home + "/state_5.sqlite"));
  EXPECT_TRUE(lock_is_free());
}

TEST(ApplyCodexConfig, OfficialFilesAreBackedUpThenRewrittenAndThreadsMoved) {
  Scene scene;
  scene.make_official();
  Result<CodexConfigReport> report = scene.apply();
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report->repaired_sessions, 2u) << "t3 was on the relay already";
  EXPECT_TRUE(report->healthy);

  CodexPaths paths = scene.world.paths();
  EXPECT_EQ(get_file(paths.backup_dir + "/auth.json"), kOfficialAuth);
  EXPECT_EQ(get_file(paths.backup_dir + "/config.toml"), kOfficialConfig);
  Result<std::optional<BackupManifest>> backup = read_official_backup(scene.world.fs, paths);
  ASSERT_TRUE(backup.ok() && backup->has_value());
  EXPECT_EQ((*backup)->official_provider, "openai");
  EXPECT_EQ((*backup)->thread_providers, kOfficialThreads);

  // The sign-in tokens are gone, other members stay; the comment stays.
  EXPECT_EQ(get_file(paths.auth_path), "{\n  \"OPENAI_API_KEY\": \"sk-relay\"\n}\n");
  std::string config = *get_file(paths.config_path);
  EXPECT_EQ(config.rfind("model = \"gpt-6\"\nmodel_provider = \"vantiro\"\nreview_model = \"gpt-6\"\n"
                         "model_reasoning_effort = \"medium\"\n# mine\n",
                         0),
            0u)
      << config;
  for (const ThreadProvider& row : thread_rows(scene.db())) EXPECT_EQ(row.provider, "vantiro") << row.id;
}

TEST(ApplyCodexConfig, AuthJsonHoldingTheKeyIsOwnerOnlyWhateverItsModeWas) {
  Scene scene;
  scene.make_official();
  CodexPaths paths = scene.world.paths();
  std::filesystem::permissions(paths.auth_path, std::filesystem::perms(0644));
  std::filesystem::permissions(paths.config_path, std::filesystem::perms(0644));
  ASSERT_TRUE(scene.apply().ok());
  EXPECT_EQ(mode_of(paths.auth_path), 0600u) << "the API key must not be readable by others";
  EXPECT_EQ(mode_of(paths.config_path), 0644u) << "a replaced config keeps its mode";
}

TEST(ApplyCodexConfig, SecondApplyKeepsTheFirstBackupAndCountsOnlyNewThreads) {
  Scene scene;
  scene.make_official();
  ASSERT_TRUE(scene.apply().ok());
  auto backup_before = tree_of(scene.world.app_data + "/codex-official-backup");
  // Codex made a thread on its own provider since.
  testing::make_db(scene.db(),
                   "INSERT INTO threads (id, rollout_path, created_at, updated_at, source, model_provider, cwd, "
                   "title, sandbox_policy, approval_mode) VALUES ('t4', '/r', 1, 2, 'cli', 'openai', '/w', 't', "
                   "'{}', 'never')");

  Result<CodexConfigReport> report = scene.apply("acc-2");
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report->repaired_sessions, 1u);
  EXPECT_EQ(report->current_account_id, "acc-2");
  EXPECT_EQ(report->relay_url, "http://127.0.0.1:8080/v1");
  EXPECT_EQ(tree_of(scene.world.app_data + "/codex-official-backup"), backup_before);
  EXPECT_EQ(get_file(scene.world.home + "/auth.json"), "{\n  \"OPENAI_API_KEY\": \"sk-second\"\n}\n");
  EXPECT_EQ(get_file(scene.world.app_data + "/codex-active-account"), "acc-2");

  // Applying the same account again changes nothing further.
  Result<CodexConfigReport> again = scene.apply("acc-2");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->repaired_sessions, 0u);
}

TEST(ApplyCodexConfig, FailuresBeforeTheFirstChangeTouchNothing) {
  struct Case {
    const char* name;
    std::string account;
    std::function<void(Scene&)> setup;
    std::string failure;
    bool probe_stays = false;  // a probe file whose removal failed is left behind
  };
  const std::string probe = "/.vantiro-write-probe-";
  const Case cases[] = {
      {"no stored session", "nobody", [](Scene&) {}, std::string(kSessionNotFoundText)},
      {"blank API key", "blank",
       [](Scene& s) { s.sessions.put("blank", "https://relay.test", " \t\u3000"); },
       std::string(codex_text::kCredentialMissing)},
      {"ftp relay", "ftp", [](Scene& s) { s.sessions.put("ftp", "ftp://relay.test", "k"); },
       std::string(codex_text::kRelayUrlNotHttp)},
      {"config.toml not UTF-8", "acc-1", [](Scene& s) { put_file(s.world.home + "/config.toml", "a = \"\xFF\""); },
       std::string(codex_text::kConfigUnreadable)},
      {"auth.json not JSON", "acc-1", [](Scene& s) { put_file(s.world.home + "/auth.json", "{\"a\":"); },
       std::string(codex_text::kAuthNotJson)},
      {"database without threads", "acc-1",
       [](Scene& s) { testing::make_db(s.db(), "CREATE TABLE other (id TEXT)"); },
       std::string(codex_text::kDbTableMissing)},
      {"damaged backup", "acc-1",
       [](Scene& s) { put_file(s.world.app_data + "/codex-official-backup/manifest.json", "[]"); },
       std::string(codex_text::kManifestDamaged)},
      {"relative sqlite_home", "acc-1",
       [](Scene& s) { put_file(s.world.home + "/config.toml", "sqlite_home = \"state\"\n"); },
       std::string(codex_text::kSqliteHomeNotAbsolute)},
      {"auth.json unreadable", "acc-1",
       [](Scene& s) { std::filesystem::create_directories(s.world.home + "/auth.json"); },
       std::string(codex_text::kAuthUnreadable)},
      {"probe not creatable", "acc-1",
       [&](Scene& s) {
         s.make_official();
         s.world.fs.fail_at(first_call_after(s, "open " + s.world.home + probe), EACCES);
       },
       std::string(codex_text::kHomeNotWritable)},
      {"probe not writable", "acc-1",
       [&](Scene& s) {
         s.make_official();
         s.world.fs.fail_at(first_call_after(s, "open " + s.world.home + probe) + 1, ENOSPC);
       },
       std::string(codex_text::kHomeNotWritable)},
      {"probe not removable", "acc-1",
       [&](Scene& s) {
         s.make_official();
         s.world.fs.fail_at(first_call_after(s, "unlink " + s.world.home + probe), EACCES);
       },
       std::string(codex_text::kHomeNotWritable), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    put_file(scene.world.home + "/keep", "x");
    c.setup(scene);
    auto before = tree_of(scene.world.dir.path());
    Result<CodexConfigReport> report = scene.apply(c.account);
    scene.world.fs.clear_fault();
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error(), c.failure);
    auto after = tree_of(scene.world.dir.path());
    size_t probes = std::erase_if(after, [&](const auto& entry) { return entry.first.find(probe.substr(1)) != std::string::npos; });
    EXPECT_EQ(probes, c.probe_stays ? 1u : 0u);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(lock_is_free());
  }
}

TEST(ApplyCodexConfig, SessionIsLoadedBeforeTheLock) {
  Scene scene;
  std::promise<void> held;
  std::promise<void> release;
  std::thread holder([&] {
    Result<CodexOperationGuard> guard = codex_operation_lock();
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  // With the lock held elsewhere, a missing session still answers at once.
  Result<CodexConfigReport> report = scene.apply("nobody");
  release.set_value();
  holder.join();
  EXPECT_EQ(report.error(), kSessionNotFoundText);
}

TEST(ApplyCodexConfig, BackupFoundByTheChecksIsNeverReplaced) {
  Scene scene;
  scene.make_official();
  ASSERT_TRUE(scene.apply().ok());
  std::string manifest_stat = "stat " + scene.world.app_data + "/codex-official-backup/manifest.json";
  // Count, in a clean second apply, the calls up to the third look at the
  // manifest: the checks look twice, the third decides on a new backup.
  int k = 0;
  {
    int start = scene.world.fs.calls();
    ASSERT_TRUE(scene.apply("acc-2").ok());
    const auto& trace = scene.world.fs.trace();
    int seen = 0;
    for (size_t i = start; i < trace.size() && k == 0; ++i) {
      if (trace[i] == manifest_stat && ++seen == 3) k = static_cast<int>(i) - start + 1;
    }
  }
  ASSERT_GT(k, 0);
  auto backup_before = tree_of(scene.world.app_data + "/codex-official-backup");
  auto home_before = get_file(scene.world.home + "/auth.json");
  // A failed look-up, or a manifest that seems gone: with the relay's files
  // in place, a new backup would record the relay key as official.
  for (int error : {EIO, ENOENT}) {
    SCOPED_TRACE(error);
    scene.world.fs.fail_at(k, error);
    Result<CodexConfigReport> report = scene.apply("acc-2");
    scene.world.fs.clear_fault();
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error(), codex_text::kManifestUnreadable);
    EXPECT_EQ(tree_of(scene.world.app_data + "/codex-official-backup"), backup_before);
    EXPECT_EQ(get_file(scene.world.app_data + "/codex-official-backup/auth.json"), kOfficialAuth);
    EXPECT_EQ(get_file(scene.world.home + "/auth.json"), home_before);
  }
}

TEST(ApplyCodexConfig, AuthJsonArrayIsBackedUpThenRefusedUnchanged) {
  Scene scene;
  put_file(scene.world.home + "/auth.json", "[1]");
  Result<CodexConfigReport> report = scene.apply();
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), codex_text::kAuthNotObject);
  EXPECT_EQ(get_file(scene.world.home + "/auth.json"), "[1]");
  EXPECT_FALSE(testing::exists(scene.world.home + "/config.toml"));
  EXPECT_EQ(get_file(scene.world.app_data + "/codex-official-backup/auth.json"), "[1]");
  EXPECT_TRUE(read_official_backup(scene.world.fs, scene.world.paths())->has_value());
}

TEST(ApplyCodexConfig, FailureAfterTheThreadMovePutsFilesAndThreadsBack) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> setup;
    std::string failure;
  };
  const Case cases[] = {
      // The diagnosis inside the commit cannot read the applied account.
      {"active account not UTF-8",
       [](Scene& s) { put_file(s.world.app_data + "/codex-active-account", "\xFF"); },
       std::string(codex_text::kStateReadFailed)},
      // The last write fails: its temporary file cannot be made.
      {"active account not writable",
       [](Scene& s) {
         s.world.fs.fail_at(first_call_after(s, "open " + s.world.app_data + "/.codex-active-account."), EROFS);
       },
       std::string(codex_text::kTempNotCreatable)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    scene.make_official();
    c.setup(scene);
    auto home_before = tree_of(scene.world.home);
    auto rows_before = thread_rows(scene.db());
    Result<CodexConfigReport> report = scene.apply();
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error(), c.failure);
    auto home_after = tree_of(scene.world.home);
    home_after.erase("state_5.sqlite-shm");
    home_after.erase("state_5.sqlite-wal");
    home_after.erase("state_5.sqlite");
    home_before.erase("state_5.sqlite-shm");
    home_before.erase("state_5.sqlite-wal");
    home_before.erase("state_5.sqlite");
    EXPECT_EQ(home_after, home_before);
    EXPECT_EQ(thread_rows(scene.db()), rows_before);
    // The backup made on the way stays for the next try.
    EXPECT_TRUE(read_official_backup(scene.world.fs, scene.world.paths())->has_value());
  }
}

// Replaces the file at `path` in one rename, as a program that rewrites the
// database whole would.
void replace_db(const std::string& path, const std::vector<ThreadProvider>& threads) {
  std::string fresh = path + ".fresh";
  testing::make_codex_state_db(fresh, threads);
  std::filesystem::remove(path + "-wal");
  std::filesystem::remove(path + "-shm");
  std::filesystem::rename(fresh, path);
}

TEST(ApplyCodexConfig, DatabaseChangedBeforeTheMoveStopsTheApplyWithNothingChanged) {
  // Between the read that the first backup records and the move, another
  // program creates, replaces, removes or writes the task database. The move
  // never changes rows the backup does not hold: the apply answers busy and
  // puts everything back, the backup it made included, so that the next
  // apply records the database it moves.
  const std::vector<ThreadProvider> other = {{"n1", "azure"}, {"n2", "local"}};
  struct Case {
    const char* name;
    bool db_before;
    std::function<void(const std::string& db)> change;
  };
  const Case cases[] = {
      {"created", false, [&](const std::string& db) { testing::make_codex_state_db(db, other); }},
      {"replaced", true, [&](const std::string& db) { replace_db(db, other); }},
      {"removed", true,
       [](const std::string& db) {
         for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
       }},
      {"written", true,
       [](const std::string& db) { testing::make_db(db, "INSERT INTO threads (id, rollout_path, created_at, "
                                                      "updated_at, source, model_provider, cwd, title, "
                                                      "sandbox_policy, approval_mode) VALUES ('n3', '', 0, 0, '', "
                                                      "'azure', '', '', '', '')"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    put_file(scene.world.home + "/auth.json", kOfficialAuth);
    put_file(scene.world.home + "/config.toml", kOfficialConfig);
    if (c.db_before) testing::make_codex_state_db(scene.db(), kOfficialThreads);
    std::vector<ThreadProvider> changed_rows;
    EventBeforeWrite fs(scene.world.fs, scene.world.home + "/.auth.json.", [&] {
      c.change(scene.db());
      if (testing::exists(scene.db())) changed_rows = thread_rows(scene.db());
    });
    std::string folder = scene.world.app_data;
    CodexApp app{scene.world.env, fs, scene.world.clock, [folder] { return std::optional<std::string>(folder); },
                 scene.world.busy_timeout_ms};
    Result<CodexConfigReport> report = apply_codex_config(app, scene.sessions.store, "acc-1");
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error(), codex_text::kDbBusy);
    EXPECT_EQ(get_file(scene.world.home + "/auth.json"), kOfficialAuth);
    EXPECT_EQ(get_file(scene.world.home + "/config.toml"), kOfficialConfig);
    if (testing::exists(scene.db())) EXPECT_EQ(thread_rows(scene.db()), changed_rows);
    EXPECT_FALSE(testing::exists(scene.world.app_data + "/codex-official-backup/manifest.json"));

    // The next apply records what it moves; the restore gives it back.
    ASSERT_TRUE(scene.apply().ok());
    Result<CodexConfigReport> restored = restore_official_codex_config(scene.world.app());
    ASSERT_TRUE(restored.ok()) << restored.error();
    if (testing::exists(scene.db())) EXPECT_EQ(thread_rows(scene.db()), changed_rows);
  }
}

TEST(ApplyCodexConfig, FilesRewrittenWhileTheBackupIsMadeAreTheOnesEdited) {
  // Codex rewrites both files after the checks have read them, while the
  // backup is written: the new files are built from what the snapshot holds.
  Scene scene;
  scene.make_official();
  const std::string rewritten_config = "model = \"o4\"\nmodel_provider = \"openai\"\nrewritten = 1\n";
  EventBeforeWrite fs(scene.world.fs, scene.world.app_data + "/codex-official-backup/.manifest.json.", [&] {
    put_file(scene.world.home + "/auth.json", "{\"OPENAI_API_KEY\":\"sk-official\",\"rewritten\":true}");
    put_file(scene.world.home + "/config.toml", rewritten_config);
  });
  std::string folder = scene.world.app_data;
  CodexApp app{scene.world.env, fs, scene.world.clock, [folder] { return std::optional<std::string>(folder); },
               scene.world.busy_timeout_ms};
  Result<CodexConfigReport> report = apply_codex_config(app, scene.sessions.store, "acc-1");
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(get_file(scene.world.home + "/auth.json"),
            "{\n  \"OPENAI_API_KEY\": \"sk-relay\",\n  \"rewritten\": true\n}\n");
  std::string config = get_file(scene.world.home + "/config.toml").value_or("");
  EXPECT_NE(config.find("rewritten = 1\n"), std::string::npos) << config;
  EXPECT_NE(config.find("model_provider = \"vantiro\""), std::string::npos) << config;
}

// A second connection that holds the write lock of the task database.
struct DbWriter {
  explicit DbWriter(const std::string& path) {
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  }
  ~DbWriter() {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  sqlite3* db = nullptr;
};

TEST(ApplyCodexConfig, BusyDatabaseGivesTheBusyTextAloneAndPutsFilesBack) {
  Scene scene;
  scene.make_official();
  auto auth_before = get_file(scene.world.home + "/auth.json");
  auto config_before = get_file(scene.world.home + "/config.toml");
  Result<CodexConfigReport> report = [&] {
    DbWriter writer(scene.db());
    auto start = std::chrono::steady_clock::now();
    Result<CodexConfigReport> r = scene.apply();
    // One wait for the database, not a second one in the rollback.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(scene.world.busy_timeout_ms * 2 + 150));
    return r;
  }();
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), codex_text::kDbBusy);
  EXPECT_EQ(get_file(scene.world.home + "/auth.json"), auth_before);
  EXPECT_EQ(get_file(scene.world.home + "/config.toml"), config_before);
  EXPECT_EQ(thread_rows(scene.db()), (std::vector<ThreadProvider>{{"t1", "openai"}, {"t2", "custom"}, {"t3", "vantiro"}}));
  EXPECT_FALSE(testing::exists(scene.world.app_data + "/codex-active-account"));
}

TEST(ApplyCodexConfig, FailedRollbackNamesBothFailuresAndStopsAtTheFirst) {
  Scene scene;
  scene.make_official();
  ASSERT_TRUE(scene.apply().ok());
  // The database gets a trigger that refuses the rollback's writes, and the
  // active-account write fails; the files come back, the threads cannot.
  put_file(scene.world.app_data + "/codex-active-account", "\xFF");
  testing::make_db(scene.db(),
                   "INSERT INTO threads (id, rollout_path, created_at, updated_at, source, model_provider, cwd, "
                   "title, sandbox_policy, approval_mode) VALUES ('t9', '/r', 1, 2, 'cli', 'openai', '/w', 't', "
                   "'{}', 'never');"
                   "CREATE TRIGGER no_rollback BEFORE UPDATE ON threads WHEN NEW.model_provider = 'openai' "
                   "BEGIN SELECT RAISE(ABORT, 'no'); END;");
  auto auth_before = get_file(scene.world.home + "/auth.json");
  Result<CodexConfigReport> report = scene.apply("acc-2");
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), codex_text::rollback_failed(codex_text::kStateReadFailed, codex_text::kDbRestoreFailed));
  EXPECT_EQ(get_file(scene.world.home + "/auth.json"), auth_before);
}

TEST(ApplyCodexConfig, AuthRollbackFailureLeavesConfigAndThreadsAlone) {
  Scene scene;
  scene.make_official();
  ASSERT_TRUE(scene.apply().ok());
  put_file(scene.world.app_data + "/codex-active-account", "\xFF");
  // Count the calls of an apply that fails the same way, then fail the first
  // call of its rollback for good.
  int clean = 0;
  {
    Scene probe;
    probe.make_official();
    ASSERT_TRUE(probe.apply().ok());
    put_file(probe.world.app_data + "/codex-active-account", "\xFF");
    int start = probe.world.fs.calls();
    ASSERT_FALSE(probe.apply("acc-2").ok());
    const auto& trace = probe.world.fs.trace();
    for (size_t i = start; i < trace.size(); ++i) {
      if (trace[i] == "read " + probe.world.app_data + "/codex-active-account") clean = static_cast<int>(i) - start;
    }
  }
  ASSERT_GT(clean, 0);
  scene.world.fs.fail_at(clean + 2, EROFS, true);
  auto config_before = get_file(scene.world.home + "/config.toml");
  Result<CodexConfigReport> report = scene.apply("acc-2");
  scene.world.fs.clear_fault();
  ASSERT_FALSE(report.ok());
  std::string head = codex_text::rollback_failed(codex_text::kStateReadFailed, "");
  EXPECT_EQ(report.error().rfind(head, 0), 0u) << report.error();
  EXPECT_EQ(report.error().find("CODEX_", head.size()), head.size()) << report.error();
  // config.toml keeps what the failed commit wrote: the rollback stopped.
  EXPECT_NE(get_file(scene.world.home + "/config.toml"), config_before);
  for (const ThreadProvider& row : thread_rows(scene.db())) EXPECT_EQ(row.provider, "vantiro");
}

TEST(ApplyCodexConfig, PathsWithNulBytesAreNeverCutShort) {
  // sqlite_home with a NUL: the database path is invalid, so a database at
  // the path cut short at the NUL must stay untouched.
  Scene scene;
  std::string cut = scene.world.dir / "state";
  testing::make_codex_state_db(cut, {{"t1", "openai"}});
  put_file(scene.world.home + "/config.toml", "sqlite_home = \"" + cut + "\\u0000x\"\n");
  Result<CodexConfigReport> report = scene.apply();
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report->repaired_sessions, 0u);
  EXPECT_EQ(thread_rows(cut), (std::vector<ThreadProvider>{{"t1", "openai"}}));

  // A Codex home holding a NUL cannot be created.
  Scene nul_home;
  nul_home.world.env.set("CODEX_HOME", nul_home.world.home + std::string(1, '\0') + "x");
  EXPECT_EQ(nul_home.apply().error(), codex_text::kHomeNotCreatable);
  EXPECT_FALSE(testing::exists(nul_home.world.home));
}

TEST(ApplyCodexConfig, OddButValidHomePathsWork) {
  for (const char* relative : {"with space/codex/", "ünïcödé/.codex", "a\\b/c"}) {
    SCOPED_TRACE(relative);
    Scene scene;
    std::string home = scene.world.dir / relative;
    scene.world.env.set("CODEX_HOME", home);
    Result<CodexConfigReport> report = scene.apply();
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_TRUE(testing::exists(home + (home.back() == '/' ? "" : "/") + "auth.json"));
  }
}

}  // namespace
}  // namespace velloran
