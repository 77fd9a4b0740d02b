// The Codex operation lock: waiting, and breaking on a fault.
#include "codex_config/operation_lock.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "codex_config/codex_errors.h"

namespace velloran {
namespace {

TEST(CodexOperationLock, SecondCallerWaitsUntilTheFirstReturns) {
  CodexOperationLock lock;
  std::atomic<int> step{0};
  Result<CodexOperationGuard> first = lock.acquire();
  ASSERT_TRUE(first.ok());
  std::thread second([&] {
    Result<CodexOperationGuard> guard = lock.acquire();
    EXPECT_TRUE(guard.ok());
    // The first holder finished its work before this one got the lock.
    EXPECT_EQ(step.load(), 1);
    step = 2;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  step = 1;
  { Result<CodexOperationGuard> release = std::move(first); }
  second.join();
  EXPECT_EQ(step.load(), 2);
}

TEST(CodexOperationLock, ErrorTextsLeaveTheLockUsable) {
  CodexOperationLock lock;
  auto operation = [&]() -> Status {
    Result<CodexOperationGuard> guard = lock.acquire();
    if (!guard) return fail(guard.error());
    return fail("CODEX_WRITE_FAILED: 无法写入临时配置文件。");
  };
  EXPECT_FALSE(operation().ok());
  EXPECT_TRUE(lock.acquire().ok());
}

TEST(CodexOperationLock, FaultInsideAnOperationBreaksItForGood) {
  CodexOperationLock lock;
  try {
    Result<CodexOperationGuard> guard = lock.acquire();
    ASSERT_TRUE(guard.ok());
    throw std::runtime_error("fault");
  } catch (const std::runtime_error&) {
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    Result<CodexOperationGuard> again = lock.acquire();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), codex_text::kOperationLocked);
  }
  // A broken lock is still waited for, then refused, on other threads as well.
  std::thread other([&] { EXPECT_EQ(lock.acquire().error(), codex_text::kOperationLocked); });
  other.join();
}

TEST(CodexOperationLock, ProcessWideLockIsSharedAndReleased) {
  {
    Result<CodexOperationGuard> guard = codex_operation_lock();
    ASSERT_TRUE(guard.ok());
    std::atomic<bool> acquired{false};
    std::thread other([&] {
      Result<CodexOperationGuard> second = codex_operation_lock();
      acquired = second.ok();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(acquired.load());
    { Result<CodexOperationGuard> release = std::move(guard); }
    other.join();
    EXPECT_TRUE(acquired.load());
  }
  EXPECT_TRUE(codex_operation_lock().ok());
}

}  // namespace
}  // namespace velloran
