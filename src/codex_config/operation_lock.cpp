// The Codex operation lock and its broken flag.
#include "codex_config/operation_lock.h"

#include <exception>
#include <string>

#include "codex_config/codex_errors.h"

namespace velloran {

CodexOperationGuard::CodexOperationGuard(CodexOperationLock* owner, std::unique_lock<std::mutex> lock)
    : owner_(owner), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

CodexOperationGuard::CodexOperationGuard(CodexOperationGuard&& other) noexcept
    : owner_(other.owner_),
      lock_(std::move(other.lock_)),
      exceptions_at_entry_(other.exceptions_at_entry_) {}

CodexOperationGuard::~CodexOperationGuard() {
  // More exceptions in flight than at entry: the operation is unwinding.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) {
    owner_->broken_ = true;
  }
}

Result<CodexOperationGuard> CodexOperationLock::acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (broken_) return fail(std::string(codex_text::kOperationLocked));
  return CodexOperationGuard(this, std::move(lock));
}

Result<CodexOperationGuard> codex_operation_lock() {
  static CodexOperationLock lock;
  return lock.acquire();
}

}  // namespace velloran
