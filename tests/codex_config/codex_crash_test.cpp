// A process killed at any step of an apply or a restore loses nothing: a
// child process runs the operation and ends itself with _exit at the k-th
// file-system or database step that changes something, for every k; a new
// process then looks at what it left.

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "codex_config/codex_diagnose.h"
#include "codex_config/codex_errors.h"
#include "codex_config/codex_restore.h"
#include "codex_config/official_backup.h"
#include "codex_config/stale_temporaries.h"
#include "codex_config/support/codex_world.h"
#include "codex_config/support/crash_point.h"
#include "codex_config/support/event_before_write.h"
#include "codex_config/support/memory_temp_dir.h"
#include "codex_config/support/official_scene.h"

namespace velloran {
namespace {

using testing::CodexState;
using testing::get_file;
using testing::kOfficialAuth;
using testing::kOfficialConfig;
using testing::kOfficialThreads;
using testing::OfficialScene;
using testing::Operation;
using testing::thread_rows;
using testing::tree_of;

// Runs `operation` in a child process that ends itself at step `k`; true when
// it did, false when the operation finished before reaching it.
bool crashed_at(OfficialScene& scene, Operation operation, int k) {
  pid_t child = fork();
  if (child == 0) {
    testing::count_database_steps();
    testing::CrashingFileSystem fs(real_file_system());
    CodexApp app = scene.world.app();
    CodexApp crashing{app.env, fs, app.clock, app.application_data_folder, app.state_db_busy_timeout_ms};
    testing::arm_crash_point(k);
    Result<CodexConfigReport> result = scene.run(operation, crashing);
    _exit(result.ok() ? 0 : 1);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  int code = WEXITSTATUS(status);
  EXPECT_TRUE(code == 0 || code == testing::kCrashedExitCode) << "exit status " << code;
  return code == testing::kCrashedExitCode;
}

// Names of our own temporaries left anywhere below `folder`.
std::vector<std::string> temporaries_below(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& [path, bytes] : tree_of(folder)) {
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    bool temporary = name.rfind(kWriteProbePrefix, 0) == 0 ||
                     (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0);
    if (temporary) found.push_back(path);
  }
  return found;
}

template <class T>
bool one_of(const T& value, const T& a, const T& b) {
  return value == a || value == b;
}

void crash_at_every_step(Operation operation) {
  testing::MemoryTempDir memory;
  CodexState after;
  {
    OfficialScene scene(operation);
    Result<CodexConfigReport> clean = scene.run(operation);
    ASSERT_TRUE(clean.ok()) << clean.error();
    after = state_of(scene);
  }
  int k = 1;
  for (;; ++k) {
    SCOPED_TRACE(std::string(testing::name_of(operation)) + " k=" + std::to_string(k));
    OfficialScene scene(operation);
    CodexState before = state_of(scene);
    bool crashed = crashed_at(scene, operation, k);

    // Each file and each thread holds its old or its new value, never a third.
    CodexState now = state_of(scene);
    EXPECT_TRUE(one_of(now.auth, before.auth, after.auth));
    EXPECT_TRUE(one_of(now.config, before.config, after.config));
    ASSERT_EQ(now.threads.size(), before.threads.size());
    for (size_t i = 0; i < now.threads.size(); ++i) {
      EXPECT_TRUE(one_of(now.threads[i], before.threads[i], after.threads[i])) << now.threads[i].id;
    }

    // A set that is neither the old one nor the new one is never called healthy.
    Result<CodexConfigReport> diagnosis = diagnose_codex_config(scene.world.app(), scene.sessions.store, std::nullopt);
    ASSERT_TRUE(diagnosis.ok()) << diagnosis.error();
    bool mixed = !(now == before) && !(now == after);
    if (mixed) {
      EXPECT_FALSE(diagnosis->healthy);
      ASSERT_FALSE(diagnosis->issues.empty());
      EXPECT_EQ(diagnosis->issues.front(), "上次对 Codex 配置的更改未完成，请重新应用或恢复官方配置。");
    }
    if (!crashed) {
      EXPECT_TRUE(now == after);
      EXPECT_TRUE(diagnosis->healthy);
    }

    // A restore brings the official configuration back and leaves no temporary.
    Result<std::optional<BackupManifest>> backup = read_official_backup(scene.world.fs, scene.world.paths());
    ASSERT_TRUE(backup.ok()) << backup.error();
    Result<CodexConfigReport> restored = restore_official_codex_config(scene.world.app());
    if (backup->has_value()) {
      ASSERT_TRUE(restored.ok()) << restored.error();
    } else {
      EXPECT_EQ(restored.error(), codex_text::kBackupNotFound);
    }
    EXPECT_EQ(get_file(scene.world.home + "/auth.json"), kOfficialAuth);
    EXPECT_EQ(get_file(scene.world.home + "/config.toml"), kOfficialConfig);
    EXPECT_EQ(thread_rows(scene.db()), kOfficialThreads);
    EXPECT_EQ(temporaries_below(scene.world.dir.path()), std::vector<std::string>());
    if (backup->has_value()) {
      Result<CodexConfigReport> healthy = diagnose_codex_config(scene.world.app(), scene.sessions.store, std::nullopt);
      ASSERT_TRUE(healthy.ok()) << healthy.error();
      EXPECT_TRUE(healthy->healthy) << "the restore finished what was left unfinished";
    }
    if (!crashed) break;
  }
  EXPECT_GT(k, 20) << "the operation took fewer steps than expected";
}

TEST(CodexCrash, RefusedFirstApplyKilledAtAnyStepNeverBacksUpTheRelayFiles) {
  // A first apply refused because the database changed drops the backup it
  // made. Killed at any step, it never leaves a backup of the relay's files
  // or a set that the next apply would back up as official.
  testing::MemoryTempDir memory;
  int k = 1;
  for (;; ++k) {
    SCOPED_TRACE("k=" + std::to_string(k));
    OfficialScene scene(Operation::kFirstApply);
    pid_t child = fork();
    if (child == 0) {
      testing::count_database_steps();
      testing::CrashingFileSystem crashing(real_file_system());
      // Another program writes the database just before the first write of
      // auth.json: the apply read one database and finds another at the move.
      testing::EventBeforeWrite fs(crashing, scene.world.home + "/.auth.json.",
                                   [&] { testing::make_db(scene.db(), "UPDATE threads SET title = 'renamed'"); });
      CodexApp app = scene.world.app();
      CodexApp refused{app.env, fs, app.clock, app.application_data_folder, app.state_db_busy_timeout_ms};
      testing::arm_crash_point(k);
      Result<CodexConfigReport> result = scene.run(Operation::kFirstApply, refused);
      _exit(!result.ok() && result.error() == codex_text::kDbBusy ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    bool crashed = WEXITSTATUS(status) == testing::kCrashedExitCode;
    ASSERT_TRUE(crashed || WEXITSTATUS(status) == 0) << "exit status " << WEXITSTATUS(status);

    bool manifest = testing::exists(scene.backup_dir() + "/manifest.json");
    if (manifest) EXPECT_EQ(get_file(scene.backup_dir() + "/auth.json"), kOfficialAuth);
    if (!crashed) {
      // Refused to the end: nothing changed, no backup kept.
      EXPECT_FALSE(manifest);
      EXPECT_EQ(get_file(scene.world.home + "/auth.json"), kOfficialAuth);
      EXPECT_EQ(get_file(scene.world.home + "/config.toml"), kOfficialConfig);
    }
    // Whatever was left, an apply then a restore give the official files and
    // threads back.
    Result<CodexConfigReport> restored = restore_official_codex_config(scene.world.app());
    if (!restored) EXPECT_EQ(restored.error(), codex_text::kBackupNotFound);
    Result<CodexConfigReport> applied = scene.run(Operation::kFirstApply);
    ASSERT_TRUE(applied.ok()) << applied.error();
    restored = restore_official_codex_config(scene.world.app());
    ASSERT_TRUE(restored.ok()) << restored.error();
    EXPECT_EQ(get_file(scene.world.home + "/auth.json"), kOfficialAuth);
    EXPECT_EQ(get_file(scene.world.home + "/config.toml"), kOfficialConfig);
    EXPECT_EQ(thread_rows(scene.db()), kOfficialThreads);
    if (!crashed) break;
  }
  EXPECT_GT(k, 10) << "the refused apply took fewer steps than expected";
}

TEST(CodexCrash, FirstApplyKilledAtAnyStep) { crash_at_every_step(Operation::kFirstApply); }
TEST(CodexCrash, SecondApplyKilledAtAnyStep) { crash_at_every_step(Operation::kSecondApply); }
TEST(CodexCrash, RestoreKilledAtAnyStep) { crash_at_every_step(Operation::kRestore); }

}  // namespace
}  // namespace velloran
