// The Codex operation lock: keeps apply, restore and diagnosis from
// overlapping, within the process and across the program's processes.
//
// Within the process a blocking mutex; across processes an advisory lock
// (flock) on kOperationLockFileName in the application data folder, taken
// after the mutex and given up before it. The lock file holds no data and is
// never removed, so every process locks the same file.
//
// A blocking mutex plus a broken flag. An operation that unwinds through its
// guard (a fault, not an error text) breaks the lock for the rest of the
// process: every later acquire still waits its turn, then fails with
// codex_text::kOperationLocked, because the interrupted operation may have
// left the Codex files half-changed.
#pragma once

#include <mutex>

#include "base/result.h"
#include "codex_config/codex_app.h"

namespace velloran {

class CodexOperationLock;

// Held for the whole of one operation; releases the lock when it goes away.
class CodexOperationGuard {
 public:
  CodexOperationGuard(CodexOperationGuard&& other) noexcept;
  CodexOperationGuard& operator=(CodexOperationGuard&&) = delete;
  CodexOperationGuard(const CodexOperationGuard&) = delete;
  ~CodexOperationGuard();

 private:
  friend class CodexOperationLock;
  CodexOperationGuard(CodexOperationLock* owner, std::unique_lock<std::mutex> lock);
  friend Result<CodexOperationGuard> codex_operation_lock(const CodexApp& app);

  CodexOperationLock* owner_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_entry_;
  int file_lock_fd_ = -1;  // the locked lock file, when one was taken
};

class CodexOperationLock {
 public:
  // Waits without time limit until the lock is free. Fails with
  // codex_text::kOperationLocked when an earlier operation broke it.
  Result<CodexOperationGuard> acquire();

 private:
  friend class CodexOperationGuard;
  std::mutex mutex_;
  bool broken_ = false;  // written and read only while mutex_ is held
};

// The process-wide lock alone: enough to wait for this process's own
// operation (closing the window).
Result<CodexOperationGuard> codex_operation_lock();

// The process-wide lock, then the lock file of `app`'s application data
// folder (created when missing), both waited for without time limit. Fails
// with codex_text::kAppDataUndetermined when there is no such folder, and
// with codex_text::kOperationLockInvalid when the lock file is not a regular
// file (a link is never followed, a FIFO never waited on), and with
// codex_text::kOperationLocked when the lock is broken or the lock file
// cannot be opened or locked.
Result<CodexOperationGuard> codex_operation_lock(const CodexApp& app);

}  // namespace velloran
