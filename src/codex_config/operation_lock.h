// The Codex operation lock: keeps apply, restore and diagnosis from
// overlapping within the process.
//
// A blocking mutex plus a broken flag. An operation that unwinds through its
// guard (a fault, not an error text) breaks the lock for the rest of the
// process: every later acquire still waits its turn, then fails with
// codex_text::kOperationLocked, because the interrupted operation may have
// left the Codex files half-changed.
#pragma once

#include <mutex>

#include "base/result.h"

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

  CodexOperationLock* owner_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_entry_;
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

// The process-wide lock shared by every Codex operation.
Result<CodexOperationGuard> codex_operation_lock();

}  // namespace velloran
