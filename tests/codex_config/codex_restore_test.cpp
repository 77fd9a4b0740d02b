// Restoring the official configuration: files and thread providers back to
// the baseline byte for byte, or back to how they were before the restore.
#include "codex_config/codex_restore.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "codex_config/codex_apply.h"
#include "codex_config/codex_diagnose.h"
#include "codex_config/codex_errors.h"
#include "codex_config/support/codex_sessions.h"
#include "codex_config/support/codex_world.h"
#include "codex_config/support/event_before_write.h"

namespace velloran {
namespace {

using testing::CodexSessions;
using testing::CodexWorld;
using testing::get_file;
using testing::put_file;
using testing::thread_rows;
using testing::tree_of;

// The baseline auth holds both an API key and a token object, so a restore that dropped or rewrote
// either part fails the byte-for-byte comparisons.
const std::string kOfficialAuth = "{\"OPENAI_API_KEY\":\"sk-official\",\"tokens\":{\"id_token\":\"x\"}}";
// The comment line and the non-default provider "custom" let byte-equality checks tell a copy of
// the baseline from a TOML rewrite; "custom" is also the provider the report and unrecorded
// threads get after a restore.
const std::string kOfficialConfig = "model = \"o3\"\nmodel_provider = \"custom\"\n# mine\n";

struct Scene {
  // Every scene has account acc-1 on a relay, so apply() always has an account to select.
  Scene() { sessions.put("acc-1", "https://relay.test/api", "sk-relay"); }
  // This is the default database place inside the Codex home, used unless config.toml names
  // another folder.
  std::string db() const { return world.home + "/state_5.sqlite"; }
  // A failed ASSERT here returns only from this helper; the calling test goes on.
  void apply() {
    Result<CodexConfigReport> report = apply_codex_config(world.app(), sessions.store, "acc-1");
    ASSERT_TRUE(report.ok()) << report.error();
  }
  Result<CodexConfigReport> restore() { return restore_official_codex_config(world.app()); }
  void add_thread(const std::string& id, const std::string& provider) {
    // The row is inserted with raw SQL, outside apply, so no backup manifest knows it; id and
    // provider are spliced in without escaping and must not contain a single quote.
    testing::make_db(db(), "INSERT INTO threads (id, rollout_path, created_at, updated_at, source, "
                           "model_provider, cwd, title, sandbox_policy, approval_mode) VALUES ('" +
                               id + "', '/r', 1, 2, 'cli', '" + provider + "', '/w', 't', '{}', 'never')");
  }

  CodexWorld world;
  CodexSessions sessions;
};

TEST(RestoreOfficialConfig, WithoutABackupNothingIsTouched) {
  Scene scene;
  put_file(scene.world.home + "/auth.json", "{}");
  testing::make_codex_state_db(scene.db(), {{"t1", "openai"}});
  // A stray copy without a manifest does not count as a backup; the whole temporary tree, this
  // copy and the database included, must stay byte-identical.
  put_file(scene.world.app_data + "/codex-official-backup/auth.json", "stale copy, no manifest");
  auto before = tree_of(scene.world.dir.path());
  Result<CodexConfigReport> report = scene.restore();
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), codex_text::kBackupNotFound);
  EXPECT_EQ(tree_of(scene.world.dir.path()), before);
}

TEST(RestoreOfficialConfig, PutsBackFilesAndProvidersAndForgetsTheAccount) {
  Scene scene;
  put_file(scene.world.home + "/auth.json", kOfficialAuth);
  put_file(scene.world.home + "/config.toml", kOfficialConfig);
  // apply records t1 as openai and t2 as custom in the manifest before moving both to the relay.
  testing::make_codex_state_db(scene.db(), {{"t1", "openai"}, {"t2", "custom"}});
  scene.apply();
  scene.add_thread("t3", "vantiro");  // made while the relay was applied

  Result<CodexConfigReport> report = scene.restore();
  ASSERT_TRUE(report.ok()) << report.error();
  // repairedSessions is 2, the manifest's t1 and t2, and not t3; provider comes from the restored
  // config.toml, and account and relay are null because the active account is dropped.
  EXPECT_EQ(serialize_codex_config_report(*report),
            R"({"healthy":true,"configured":false,"currentAccountId":null,"provider":"custom","model":null,)"
            R"("relayUrl":null,"backupAvailable":true,"repairedSessions":2,"restartRequired":true,)"
            R"("issues":[],"warnings":[]})");
  EXPECT_EQ(get_file(scene.world.home + "/auth.json"), kOfficialAuth);
  EXPECT_EQ(get_file(scene.world.home + "/config.toml"), kOfficialConfig);
  // t3 is unknown to the manifest, so it takes the baseline's provider custom.
  EXPECT_EQ(thread_rows(scene.db()),
            (std::vector<ThreadProvider>{{"t1", "openai"}, {"t2", "custom"}, {"t3", "custom"}}));
  EXPECT_FALSE(testing::exists(scene.world.app_data + "/codex-active-account"));

  // A second restore writes the same again and answers the same.
  auto files = tree_of(scene.world.home);
  Result<CodexConfigReport> again = scene.restore();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *report);
  EXPECT_EQ(tree_of(scene.world.home), files);

  // And the next apply keeps that backup.
  auto backup = tree_of(scene.world.app_data + "/codex-official-backup");
  scene.apply();
  EXPECT_EQ(tree_of(scene.world.app_data + "/codex-official-backup"), backup);
}

TEST(RestoreOfficialConfig, OnlyTheDatabaseConfigTomlNamesIsRead) {
  // config.toml names its database folder through an escaped key, which no
  // look at the text short of parsing it finds; a database in the default
  // place keeps its rows through apply and restore, and only the named one
  // is backed up.
  Scene scene;
  const std::string named = scene.world.dir / "named";
  // The key is quoted and uses a TOML unicode escape, so only a real TOML parse resolves it to the
  // database folder setting.
  put_file(scene.world.home + "/config.toml", "\"sqlite\\u005fhome\" = \"" + named + "\"\n" + kOfficialConfig);
  const std::vector<ThreadProvider> named_rows = {{"n1", "openai"}, {"n2", "custom"}};
  const std::vector<ThreadProvider> default_rows = {{"d1", "openai"}};
  std::filesystem::create_directories(named);
  testing::make_codex_state_db(named + "/state_5.sqlite", named_rows);
  // The default-place database is built too, so a resolver that ignored the escaped key would
  // touch it and fail the checks below.
  testing::make_codex_state_db(scene.db(), default_rows);

  scene.apply();
  EXPECT_EQ(thread_rows(named + "/state_5.sqlite"),
            (std::vector<ThreadProvider>{{"n1", "vantiro"}, {"n2", "vantiro"}}));
  // apply moved only the named database's rows; the default one keeps its rows.
  EXPECT_EQ(thread_rows(scene.db()), default_rows);
  std::optional<std::string> manifest = get_file(scene.world.app_data + "/codex-official-backup/manifest.json");
  ASSERT_TRUE(manifest.has_value());
  // The raw manifest JSON is searched for quoted ids: n2 from the named database must be there and
  // d1 from the default one must not.
  EXPECT_NE(manifest->find("\"n2\""), std::string::npos) << *manifest;
  EXPECT_EQ(manifest->find("\"d1\""), std::string::npos) << *manifest;

  Result<CodexConfigReport> report = scene.restore();
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(thread_rows(named + "/state_5.sqlite"), named_rows);
  // Restore returns the named rows to their own providers and again leaves the default database
  // alone.
  EXPECT_EQ(thread_rows(scene.db()), default_rows);
}

TEST(RestoreOfficialConfig, LinkedCodexFilesStayLinksThroughApplyAndRestore) {
  Scene scene;
  const std::string dotfiles = scene.world.dir / "dotfiles";
  put_file(dotfiles + "/codex-auth.json", kOfficialAuth);
  put_file(dotfiles + "/codex-config.toml", kOfficialConfig);
  std::filesystem::create_directories(scene.world.home);
  // One link is absolute and the other relative, so both link forms must resolve against the
  // link's own folder.
  std::filesystem::create_symlink(dotfiles + "/codex-auth.json", scene.world.home + "/auth.json");
  std::filesystem::create_symlink("../dotfiles/codex-config.toml", scene.world.home + "/config.toml");
  auto links = tree_of(scene.world.home);

  scene.apply();
  // apply writes through the links into the dotfiles targets and leaves no file or replacement
  // link in home.
  EXPECT_EQ(tree_of(scene.world.home), links) << "still the same two links, nothing beside them";
  EXPECT_NE(get_file(dotfiles + "/codex-auth.json")->find("sk-relay"), std::string::npos);
  EXPECT_NE(get_file(dotfiles + "/codex-config.toml")->find("vantiro"), std::string::npos);

  Result<CodexConfigReport> report = scene.restore();
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(tree_of(scene.world.home), links);
  // After restore the targets hold exactly the baseline bytes and the links still stand.
  EXPECT_EQ(tree_of(dotfiles), (std::map<std::string, std::string>{{"codex-auth.json", kOfficialAuth},
                                                                    {"codex-config.toml", kOfficialConfig}}));
}

TEST(RestoreOfficialConfig, LinkToNothingOrALoopChangesNothing) {
  struct Case {
    const char* name;
    const char* file;
    const char* points_to;
    int error_number;
  };
  // A link to a missing file gives ENOENT and a link to itself gives ELOOP; the expected error
  // text embeds that errno through replace_failed.
  const Case cases[] = {{"auth.json to a missing file", "auth.json", "gone.json", ENOENT},
                        {"config.toml to a missing file", "config.toml", "gone.toml", ENOENT},
                        {"auth.json to itself", "auth.json", "auth.json", ELOOP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    put_file(scene.world.home + "/auth.json", kOfficialAuth);
    put_file(scene.world.home + "/config.toml", kOfficialConfig);
    scene.apply();
    // The link is put in after apply, so a valid backup exists and only the broken file stops the
    // operation.
    std::filesystem::remove(scene.world.home + "/" + c.file);
    std::filesystem::create_symlink(c.points_to, scene.world.home + "/" + c.file);
    auto before = tree_of(scene.world.dir.path());
    // Restore and apply run in turn on the same tree; the tree check after each one shows that the
    // first left nothing behind for the second.
    for (bool restore : {true, false}) {
      Result<CodexConfigReport> report =
          restore ? scene.restore() : apply_codex_config(scene.world.app(), scene.sessions.store, "acc-1");
      ASSERT_FALSE(report.ok());
      EXPECT_EQ(report.error(), codex_text::replace_failed(c.error_number));
      EXPECT_EQ(tree_of(scene.world.dir.path()), before);
    }
  }
}

TEST(RestoreOfficialConfig, FilesAbsentFromTheBaselineAreRemovedAndNewThreadsGetOpenai) {
  Scene scene;
  // The home starts with no auth.json or config.toml, so the baseline records both as absent.
  std::filesystem::create_directories(scene.world.home);
  testing::make_codex_state_db(scene.db(), {{"t0", "custom"}, {"t1", "custom"}});
  scene.apply();
  scene.add_thread("t2", "vantiro");
  // t0 is deleted after apply but stays in the manifest.
  testing::make_db(scene.db(), "DELETE FROM threads WHERE id = 't0'");
  Result<CodexConfigReport> report = scene.restore();
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report->provider, std::nullopt);
  // The count is two, t0 and t1 from the manifest, even though t0 no longer exists.
  EXPECT_EQ(report->repaired_sessions, 2u) << "the backup's entries, the deleted thread included";
  EXPECT_FALSE(testing::exists(scene.world.home + "/auth.json"));
  EXPECT_FALSE(testing::exists(scene.world.home + "/config.toml"));
  // t1 gets its recorded provider back; t2 is unknown to the backup and, with no baseline
  // config.toml, gets openai.
  EXPECT_EQ(thread_rows(scene.db()), (std::vector<ThreadProvider>{{"t1", "custom"}, {"t2", "openai"}}));

  // Asked with no account, diagnosis calls the restored state healthy and not configured.
  Result<CodexConfigReport> diagnosis = diagnose_codex_config(scene.world.app(), scene.sessions.store, std::nullopt);
  ASSERT_TRUE(diagnosis.ok()) << diagnosis.error();
  EXPECT_TRUE(diagnosis->healthy);
  EXPECT_FALSE(diagnosis->configured);
}

TEST(RestoreOfficialConfig, FailureAfterTheFirstChangeIsRolledBack) {
  auto prepare = [](Scene& s) {
    put_file(s.world.home + "/auth.json", kOfficialAuth);
    testing::make_codex_state_db(s.db(), {{"t1", "openai"}, {"t2", "custom"}});
    s.apply();
  };
  struct Case {
    const char* name;
    std::function<void(Scene&)> setup;
    std::string failure;
  };
  const Case cases[] = {
      {"active account cannot be removed",
       [](Scene& s) {
         std::string active = s.world.app_data + "/codex-active-account";
         // The active-account file is replaced by a non-empty folder of the same name, so removing
         // it fails.
         ASSERT_EQ(::unlink(active.c_str()), 0);
         put_file(active + "/inside", "");
       },
       std::string(codex_text::kFileNotRemovable)},
      {"a thread cannot be put back",
       [](Scene& s) {
         // The trigger aborts any update of row t2, so the restore fails while putting the thread
         // providers back.
         testing::make_db(s.db(), "CREATE TRIGGER no BEFORE UPDATE ON threads WHEN OLD.id = 't2' "
                                  "BEGIN SELECT RAISE(ABORT, 'no'); END;");
       },
       std::string(codex_text::kDbRestoreFailed)},
      // The verification's read of the restored auth.json fails: it counts as
      // not restored.
      {"restored auth.json does not verify",
       [&](Scene& s) {
         Scene clean;
         prepare(clean);
         // Call counting starts after prepare, so positions are relative to the restore alone.
         int start = clean.world.fs.calls();
         ASSERT_TRUE(clean.restore().ok());
         const auto& trace = clean.world.fs.trace();
         int k = 0;
         for (size_t i = start; i < trace.size(); ++i) {
           // k ends as the 1-based position, among the clean restore's calls, of the last read of
           // home auth.json, which is the verification read.
           if (trace[i] == "read " + clean.world.home + "/auth.json") k = static_cast<int>(i) - start + 1;
         }
         ASSERT_GT(k, 0);
         // Both scenes are prepared the same way, so position k is handed to fail_at in the scene
         // under test, with EIO.
         s.world.fs.fail_at(k, EIO);
       },
       "CODEX_CONFIG_INVALID: auth.json 未恢复到官方基线。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    prepare(scene);
    c.setup(scene);
    // These snapshots are taken after setup, so a rollback must return to the state after apply.
    auto auth = get_file(scene.world.home + "/auth.json");
    auto config = get_file(scene.world.home + "/config.toml");
    auto rows = thread_rows(scene.db());
    Result<CodexConfigReport> report = scene.restore();
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error(), c.failure);
    EXPECT_EQ(get_file(scene.world.home + "/auth.json"), auth);
    EXPECT_EQ(get_file(scene.world.home + "/config.toml"), config);
    EXPECT_EQ(thread_rows(scene.db()), rows);
  }
}

TEST(RestoreOfficialConfig, DatabaseChangedBeforeItsWriteStopsTheRestoreWithNothingChanged) {
  // Between the restore's read of the threads and its write, another program
  // replaces or writes the task database: the restore answers busy and puts
  // the Codex files back; the database is left as the other program made it.
  struct Case {
    const char* name;
    std::function<void(Scene& scene)> change;
  };
  const Case cases[] = {
      {"replaced",
       [](Scene& scene) {
         testing::make_codex_state_db(scene.db() + ".new", {{"n1", "vantiro"}});
         std::filesystem::rename(scene.db() + ".new", scene.db());
       }},
      {"written", [](Scene& scene) { scene.add_thread("n2", "vantiro"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    put_file(scene.world.home + "/auth.json", kOfficialAuth);
    put_file(scene.world.home + "/config.toml", kOfficialConfig);
    testing::make_codex_state_db(scene.db(), {{"t1", "openai"}});
    scene.apply();
    auto auth = get_file(scene.world.home + "/auth.json");
    auto config = get_file(scene.world.home + "/config.toml");
    std::vector<ThreadProvider> changed;
    // The wrapper runs the change just before a write to a path starting with home's .auth.json.
    // prefix, and records the rows the other program left.
    testing::EventBeforeWrite fs(scene.world.fs, scene.world.home + "/.auth.json.", [&] {
      c.change(scene);
      changed = thread_rows(scene.db());
    });
    std::string folder = scene.world.app_data;
    // The app is built by hand so restore uses the wrapping fs; folder is captured by value for
    // the lambda.
    CodexApp app{scene.world.env, fs, scene.world.clock, [folder] { return std::optional<std::string>(folder); },
                 scene.world.busy_timeout_ms};
    Result<CodexConfigReport> report = restore_official_codex_config(app);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error(), codex_text::kDbBusy);
    EXPECT_EQ(get_file(scene.world.home + "/auth.json"), auth);
    EXPECT_EQ(get_file(scene.world.home + "/config.toml"), config);
    // The database keeps the other program's rows, and the restore does not roll back over them.
    EXPECT_EQ(thread_rows(scene.db()), changed);
  }
}

TEST(RestoreOfficialConfig, DamagedBackupOrConfigStopsBeforeAnyChange) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> damage;
    std::string failure;
  };
  const Case cases[] = {
      {"copy deleted",
       [](Scene& s) { ASSERT_EQ(::unlink((s.world.app_data + "/codex-official-backup/auth.json").c_str()), 0); },
       std::string(codex_text::kBackupCopyMissing)},
      {"copy changed", [](Scene& s) { put_file(s.world.app_data + "/codex-official-backup/auth.json", "{}"); },
       std::string(codex_text::kBackupDigestMismatch)},
      {"config.toml not TOML", [](Scene& s) { put_file(s.world.home + "/config.toml", "= x"); },
       std::string(codex_text::kConfigNotToml)},
      {"other Codex home", [](Scene& s) { s.world.env.set("CODEX_HOME", s.world.dir.path()); },
       std::string(codex_text::kBackupMismatch)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    put_file(scene.world.home + "/auth.json", kOfficialAuth);
    scene.apply();
    c.damage(scene);
    auto before = tree_of(scene.world.dir.path());
    Result<CodexConfigReport> report = scene.restore();
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error(), c.failure);
    EXPECT_EQ(tree_of(scene.world.dir.path()), before);
    // Diagnosis and apply refuse the same backup with the same text.
    if (c.failure.rfind("CODEX_BACKUP_INVALID", 0) == 0) {
      EXPECT_EQ(diagnose_codex_config(scene.world.app(), scene.sessions.store, "acc-1").error(), c.failure);
      EXPECT_EQ(apply_codex_config(scene.world.app(), scene.sessions.store, "acc-1").error(), c.failure);
      EXPECT_EQ(tree_of(scene.world.dir.path()), before);
    }
  }
}

TEST(VerifyRestoredFile, NamesTheFileThatDiffers) {
  CodexWorld world;
  put_file(world.home + "/auth.json", "a");
  std::vector<std::string> problems;
  // auth.json exists and the baseline had it, but the given string does not match its content "a",
  // so it is reported as not restored.
  verify_restored_file(world.fs, world.home + "/auth.json", true, std::string("0"), &problems);
  // config.toml is in the baseline but missing on disk.
  verify_restored_file(world.fs, world.home + "/config.toml", true, std::nullopt, &problems);
  // auth.json exists though the baseline had no such file.
  verify_restored_file(world.fs, world.home + "/auth.json", false, std::nullopt, &problems);
  // Absent on disk and absent from the baseline, config.toml adds no problem.
  verify_restored_file(world.fs, world.home + "/config.toml", false, std::nullopt, &problems);
  EXPECT_EQ(problems, (std::vector<std::string>{"auth.json 未恢复到官方基线。", "config.toml 未恢复到官方基线。",
                                                "auth.json 在官方基线中原本不存在。"}));
  // config_invalid puts the CODEX_CONFIG_INVALID prefix before the problems and joins them, in
  // order, with a full-width semicolon.
  EXPECT_EQ(codex_text::config_invalid(problems),
            "CODEX_CONFIG_INVALID: auth.json 未恢复到官方基线。；config.toml 未恢复到官方基线。；"
            "auth.json 在官方基线中原本不存在。");
}

}  // namespace
}  // namespace velloran
