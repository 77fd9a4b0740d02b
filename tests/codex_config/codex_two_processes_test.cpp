// Two processes of the program applying at the same moment: the lock file
// makes one wait for the other, so the first backup always records the
// official configuration and a restore gives it back.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "codex_config/codex_apply.h"
#include "codex_config/codex_restore.h"
#include "codex_config/official_backup.h"
#include "codex_config/support/memory_temp_dir.h"
#include "codex_config/support/official_scene.h"

namespace velloran {
namespace {

using testing::get_file;
using testing::kOfficialAuth;
using testing::kOfficialConfig;
using testing::kOfficialThreads;
using testing::OfficialScene;
using testing::thread_rows;

// Forks a child that waits for a byte on `start`, applies `account_id` and
// exits 0 on success.
pid_t apply_in_child(OfficialScene& scene, const char* account_id, int start) {
  pid_t child = fork();
  if (child == 0) {
    char go = 0;
    if (read(start, &go, 1) != 1) _exit(2);
    Result<CodexConfigReport> report = apply_codex_config(scene.world.app(), scene.sessions.store, account_id);
    _exit(report.ok() ? 0 : 1);
  }
  return child;
}

TEST(CodexTwoProcesses, SimultaneousAppliesKeepTheOfficialBackup) {
  testing::MemoryTempDir memory;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    OfficialScene scene(testing::Operation::kFirstApply);
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    pid_t first = apply_in_child(scene, "acc-1", start[0]);
    pid_t second = apply_in_child(scene, "acc-2", start[0]);
    // Both children are waiting on the pipe; two bytes let them go at once.
    ASSERT_EQ(write(start[1], "gg", 2), 2);
    close(start[0]);
    close(start[1]);
    for (pid_t child : {first, second}) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an apply failed";
    }

    Result<std::optional<BackupManifest>> backup = read_official_backup(scene.world.fs, scene.world.paths());
    ASSERT_TRUE(backup.ok() && backup->has_value()) << (backup.ok() ? "no backup" : backup.error());
    const BackupManifest& manifest = **backup;
    EXPECT_EQ(manifest.official_provider, "custom");
    EXPECT_EQ(manifest.thread_providers, kOfficialThreads);
    EXPECT_EQ(get_file(scene.backup_dir() + "/auth.json"), kOfficialAuth);
    EXPECT_EQ(get_file(scene.backup_dir() + "/config.toml"), kOfficialConfig);

    Result<CodexConfigReport> restored = restore_official_codex_config(scene.world.app());
    ASSERT_TRUE(restored.ok()) << restored.error();
    EXPECT_EQ(get_file(scene.world.home + "/auth.json"), kOfficialAuth);
    EXPECT_EQ(get_file(scene.world.home + "/config.toml"), kOfficialConfig);
    EXPECT_EQ(thread_rows(scene.db()), kOfficialThreads);
  }
}

}  // namespace
}  // namespace velloran
