// Nothing is lost, whichever single file-system call of an apply or a restore
// fails: every call of a clean run is failed in turn, once or from then on
// (a disk that turned read-only), and the Codex files, the thread providers
// and the official backup are checked afterwards.

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "codex_config/codex_apply.h"
#include "codex_config/codex_errors.h"
#include "codex_config/codex_restore.h"
#include "codex_config/official_backup.h"
#include "codex_config/support/memory_temp_dir.h"
#include "codex_config/support/official_scene.h"

namespace velloran {
namespace {

using testing::CodexState;
using testing::get_file;
using testing::kOfficialAuth;
using testing::kOfficialConfig;
using testing::kOfficialThreads;
using testing::leaves_leftovers;
using testing::MemoryTempDir;
using testing::Operation;
using testing::thread_rows;
using testing::tree_of;
using Scene = testing::OfficialScene;

void walk(Operation operation) {
  MemoryTempDir memory;
  int total = 0;
  {
    Scene scene(operation);
    int start = scene.world.fs.calls();
    Result<CodexConfigReport> clean = scene.run(operation);
    ASSERT_TRUE(clean.ok()) << clean.error();
    total = scene.world.fs.calls() - start;
  }
  ASSERT_GT(total, 10);
  for (bool sticky : {false, true}) {
    for (int k = 1; k <= total; ++k) {
      SCOPED_TRACE(std::string(testing::name_of(operation)) + (sticky ? " sticky" : " once") + " k=" + std::to_string(k));
      Scene scene(operation);
      CodexState before = state_of(scene);
      bool had_backup = testing::exists(scene.backup_dir() + "/manifest.json");
      auto backup_before = tree_of(scene.backup_dir());

      int start = scene.world.fs.calls();
      scene.world.fs.fail_at(k, k % 2 ? EIO : EACCES, sticky);
      Result<CodexConfigReport> result = scene.run(operation);
      scene.world.fs.clear_fault();
      ASSERT_TRUE(scene.world.fs.failed_call().has_value());
      const std::string call = *scene.world.fs.failed_call();
      SCOPED_TRACE(call + (result ? " -> ok" : " -> " + result.error()));

      // I1: one answer; a single fault never makes the rollback fail too.
      if (!result) {
        const std::string& text = result.error();
        EXPECT_EQ(text.rfind("CODEX_", 0), 0u);
        if (!sticky) {
          EXPECT_NE(text.rfind("CODEX_ROLLBACK_FAILED", 0), 0u);
        } else if (text.rfind("CODEX_ROLLBACK_FAILED: ", 0) == 0) {
          EXPECT_NE(text.find("；回滚失败：CODEX_"), std::string::npos);
        }
      }
      // I2: a failure leaves the Codex files and threads as they were.
      if (!result && !sticky) {
        EXPECT_TRUE(state_of(scene) == before);
      }

      // I3: an existing backup is never changed; a new one is none or valid.
      if (had_backup) {
        EXPECT_EQ(tree_of(scene.backup_dir()), backup_before);
      }
      Result<std::optional<BackupManifest>> backup = read_official_backup(scene.world.fs, scene.world.paths());
      EXPECT_TRUE(backup.ok()) << backup.error();
      if (result && operation == Operation::kFirstApply) {
        EXPECT_TRUE(backup.ok() && backup->has_value());
      }

      // I4: no temporary file left unless removing it was what failed.
      bool unlink_failed = false;
      const auto& trace = scene.world.fs.trace();
      for (size_t i = start + k - 1; i < trace.size() && (sticky || i == static_cast<size_t>(start + k - 1)); ++i) {
        unlink_failed |= trace[i].rfind("unlink ", 0) == 0;
      }
      if (!unlink_failed) {
        EXPECT_FALSE(leaves_leftovers(scene.world.home, ".tmp"));
        EXPECT_FALSE(leaves_leftovers(scene.world.app_data, ".tmp"));
      }
      EXPECT_FALSE(leaves_leftovers(scene.world.dir.path(), ".previous"));

      // I5: with the fault gone, the official configuration comes back.
      if (backup.ok() && backup->has_value()) {
        Result<CodexConfigReport> restored = restore_official_codex_config(scene.world.app());
        ASSERT_TRUE(restored.ok()) << restored.error();
        EXPECT_EQ(get_file(scene.world.home + "/auth.json"), kOfficialAuth);
        EXPECT_EQ(get_file(scene.world.home + "/config.toml"), kOfficialConfig);
        EXPECT_EQ(thread_rows(scene.db()), kOfficialThreads);
      } else if (!sticky) {
        // No backup was made, so nothing was changed either.
        EXPECT_TRUE(state_of(scene) == before);
      }
    }
  }
}

TEST(CodexFaultWalk, FirstApplyLosesNothingWhicheverCallFails) { walk(Operation::kFirstApply); }
TEST(CodexFaultWalk, SecondApplyLosesNothingWhicheverCallFails) { walk(Operation::kSecondApply); }
TEST(CodexFaultWalk, RestoreLosesNothingWhicheverCallFails) { walk(Operation::kRestore); }

}  // namespace
}  // namespace velloran
