// Two processes at the same moment. Two applies: the lock file makes one
// wait for the other, so the first backup always records the official
// configuration and a restore gives it back. An apply while another program
// replaces or creates the task database: every thread the apply moves is
// recorded first, so the restore gives each its own provider back.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "codex_config/codex_apply.h"
#include "codex_config/codex_errors.h"
#include "codex_config/codex_restore.h"
#include "codex_config/official_backup.h"
#include "codex_config/support/memory_temp_dir.h"
#include "codex_config/support/official_scene.h"

namespace velloran {
namespace {

using testing::get_file;
using testing::make_codex_state_db;
using testing::make_db;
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

// Threads "<prefix>0".. with providers "<prefix>-p0".."<prefix>-p4", none on
// the relay or the official provider, so a moved thread is told apart from
// one the restore gave the fallback.
std::vector<ThreadProvider> numbered_threads(const std::string& prefix, int count) {
  std::vector<ThreadProvider> threads;
  for (int i = 0; i < count; ++i) {
    threads.push_back({prefix + std::to_string(i), prefix + "-p" + std::to_string(i % 5)});
  }
  return threads;
}

// A rollback-journal database (no -wal or -shm files, so one rename moves
// all of it) holding `threads`.
void make_journal_db(const std::string& path, const std::vector<ThreadProvider>& threads) {
  make_codex_state_db(path, threads);
  make_db(path, "PRAGMA journal_mode=DELETE;");
}

// Forks a child that sleeps `delay` and then moves the prepared database
// `from` to `to` in one rename; it exits 0 when the rename worked.
pid_t rename_in_child(const std::string& from, const std::string& to, std::chrono::microseconds delay) {
  pid_t child = fork();
  if (child == 0) {
    usleep(static_cast<useconds_t>(delay.count()));
    _exit(std::rename(from.c_str(), to.c_str()) == 0 ? 0 : 1);
  }
  return child;
}

TEST(CodexTwoProcesses, DatabaseReplacedOrCreatedDuringApplyLosesNoProvider) {
  constexpr int kRounds = 80;
  constexpr int kThreads = 60;
  testing::MemoryTempDir memory;
  const std::vector<ThreadProvider> first = numbered_threads("a", kThreads);
  const std::vector<ThreadProvider> second = numbered_threads("b", kThreads);
  std::map<std::string, std::optional<std::string>> original;
  for (const auto* rows : {&first, &second}) {
    for (const ThreadProvider& row : *rows) original[row.id] = row.provider;
  }
  // The change lands anywhere from before the apply reads the database to
  // after it is done: up to one and a half times as long as an apply takes.
  std::chrono::microseconds apply_time = std::chrono::microseconds::max();
  for (int i = 0; i < 3; ++i) {
    OfficialScene scene(testing::Operation::kFirstApply);
    std::filesystem::remove(scene.db());
    make_journal_db(scene.db(), first);
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(scene.run(testing::Operation::kFirstApply).ok());
    apply_time = std::min(apply_time, std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - start));
  }
  int refused_rounds = 0;
  int moved_rounds = 0;
  int unmoved_rounds = 0;
  for (int round = 0; round < kRounds; ++round) {
    bool create = round % 2 == 0;
    SCOPED_TRACE(std::string(create ? "created" : "replaced") + ", round " + std::to_string(round));
    OfficialScene scene(testing::Operation::kFirstApply);
    std::filesystem::remove(scene.db());
    if (!create) make_journal_db(scene.db(), first);
    std::string prepared = scene.world.dir / "prepared.sqlite";
    make_journal_db(prepared, second);
    auto delay = apply_time * 3 / 2 * ((round * 37) % kRounds) / kRounds;
    auto start = std::chrono::steady_clock::now();
    pid_t child = rename_in_child(prepared, scene.db(), delay);
    Result<CodexConfigReport> applied = scene.run(testing::Operation::kFirstApply);
    // The apply beside a second process takes longer than alone: the window
    // follows the last one.
    apply_time = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::vector<ThreadProvider> after_apply = thread_rows(scene.db());
    if (!applied) {
      // Refused with nothing moved, and no backup that could record the
      // wrong database.
      EXPECT_EQ(applied.error(), codex_text::kDbBusy);
      for (const ThreadProvider& row : after_apply) EXPECT_EQ(row.provider, original[row.id]) << row.id;
      EXPECT_FALSE(testing::exists(scene.backup_dir() + "/manifest.json"));
      ++refused_rounds;
      continue;
    }
    bool any_moved = false;
    for (const ThreadProvider& row : after_apply) any_moved = any_moved || row.provider == kRelayProviderId;
    (any_moved ? moved_rounds : unmoved_rounds)++;
    Result<std::optional<BackupManifest>> backup = read_official_backup(scene.world.fs, scene.world.paths());
    ASSERT_TRUE(backup.ok() && backup->has_value());
    std::map<std::string, std::optional<std::string>> recorded;
    for (const ThreadProvider& row : (*backup)->thread_providers) recorded[row.id] = row.provider;
    for (const ThreadProvider& row : after_apply) {
      if (row.provider != kRelayProviderId) continue;
      ASSERT_TRUE(recorded.count(row.id)) << row.id << " was moved but never recorded";
      EXPECT_EQ(recorded[row.id], original[row.id]) << row.id;
    }

    Result<CodexConfigReport> restored = restore_official_codex_config(scene.world.app());
    ASSERT_TRUE(restored.ok()) << restored.error();
    std::vector<ThreadProvider> after_restore = thread_rows(scene.db());
    ASSERT_EQ(after_restore.size(), after_apply.size());
    for (size_t i = 0; i < after_restore.size(); ++i) {
      // A thread the apply moved has its own provider back; one the apply
      // never moved (its database came after the move) takes the official
      // provider, as every thread the backup does not record.
      const ThreadProvider& row = after_restore[i];
      if (after_apply[i].provider == kRelayProviderId) {
        EXPECT_EQ(row.provider, original[row.id]) << row.id;
      } else {
        EXPECT_TRUE(row.provider == original[row.id] || row.provider == "custom") << row.id;
      }
    }
  }
  // The changes fell both before the read and after the move often enough.
  std::printf("apply %lld us; %d rounds moved, %d left unmoved, %d refused\n",
              static_cast<long long>(apply_time.count()), moved_rounds, unmoved_rounds, refused_rounds);
  EXPECT_GT(kRounds - refused_rounds, kRounds / 4);
}

}  // namespace
}  // namespace velloran
