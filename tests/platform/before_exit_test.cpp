// What closing the window does about Codex operations: it waits for one that
// is running and lets no other start before the process ends. Each case runs
// in a child process, since the Codex operation lock is process-wide.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "codex_config/operation_lock.h"
#include "relay/memory_credential_store.h"
#include "relay/session_store.h"
#include "app/codex_command_bodies.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;

// Exit status of the child: 0 when all held, else the number of the failed step.
[[noreturn]] void close_while_a_codex_operation_runs() {
  MemoryCredentialStore credentials;
  SessionStore sessions(credentials);
  CommandTable table;
  register_codex_command_bodies(table, sessions);

  // A worker (a restore, say) holds the lock for a while.
  std::atomic<bool> holding{false};
  std::atomic<bool> finished{false};
  std::thread running([&] {
    Result<CodexOperationGuard> guard = codex_operation_lock();
    holding = true;
    std::this_thread::sleep_for(200ms);
    finished = true;
  });
  while (!holding) std::this_thread::sleep_for(1ms);

  table.run_before_exit();
  if (!finished) _exit(1);  // did not wait for the running operation
  running.join();

  // An operation that arrives now does not get the lock.
  std::atomic<bool> later_ran{false};
  std::thread later([&] {
    Result<CodexOperationGuard> guard = codex_operation_lock();
    later_ran = true;
  });
  later.detach();
  std::this_thread::sleep_for(300ms);
  _exit(later_ran ? 2 : 0);
}

TEST(BeforeExitTest, ClosingWaitsForARunningCodexOperationAndLetsNoneStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(close_while_a_codex_operation_runs(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velloran
