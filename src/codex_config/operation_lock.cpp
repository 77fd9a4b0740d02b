// The Codex operation lock and its broken flag.
#include "codex_config/operation_lock.h"

#include <cerrno>
#include <exception>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codex_config/atomic_file.h"
#include "codex_config/codex_errors.h"
#include "codex_config/codex_paths.h"
#include "codex_config/path_text.h"

namespace velloran {

CodexOperationGuard::CodexOperationGuard(CodexOperationLock* owner, std::unique_lock<std::mutex> lock)
    : owner_(owner), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

CodexOperationGuard::CodexOperationGuard(CodexOperationGuard&& other) noexcept
    : owner_(other.owner_),
      lock_(std::move(other.lock_)),
      exceptions_at_entry_(other.exceptions_at_entry_),
      file_lock_fd_(std::exchange(other.file_lock_fd_, -1)) {}

CodexOperationGuard::~CodexOperationGuard() {
  // More exceptions in flight than at entry: the operation is unwinding.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) {
    owner_->broken_ = true;
  }
  // Closing the file gives up its lock; other processes go on before the
  // mutex lets this process's next operation in.
  if (file_lock_fd_ >= 0) ::close(file_lock_fd_);
}

Result<CodexOperationGuard> CodexOperationLock::acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (broken_) return codex_failure(codex_text::kOperationLocked);
  return CodexOperationGuard(this, std::move(lock));
}

namespace {

CodexOperationLock& process_lock() {
  static CodexOperationLock lock;
  return lock;
}

// Opens and locks the lock file; the descriptor, or the failure text. The
// file is opened without following a link and without waiting on a FIFO, and
// must be a regular file: anything else at its path answers its own text.
Result<int> lock_file(const std::string& folder) {
  if (create_folders(real_file_system(), folder, kPrivateFolderMode) != 0) {
    return codex_failure(codex_text::kOperationLocked);
  }
  std::string path = join_path(folder, kOperationLockFileName);
  if (path.find('\0') != std::string::npos) return codex_failure(codex_text::kOperationLocked);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kPrivateFileMode);
  int error = fd < 0 ? errno : 0;
  struct ::stat st;
  if (fd >= 0) {
    if (::fstat(fd, &st) != 0) {
      error = errno;
    } else if (!S_ISREG(st.st_mode)) {
      error = kNotRegularFile;
    }
  }
  if (error != 0) {
    if (fd >= 0) ::close(fd);
    if (is_wrong_type_error(error)) return codex_failure(codex_text::kOperationLockInvalid);
    return codex_failure(codex_text::kOperationLocked);
  }
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    ::close(fd);
    return codex_failure(codex_text::kOperationLocked);
  }
  return fd;
}

}  // namespace

Result<CodexOperationGuard> codex_operation_lock() { return process_lock().acquire(); }

Result<CodexOperationGuard> codex_operation_lock(const CodexApp& app) {
  Result<CodexOperationGuard> guard = process_lock().acquire();
  if (!guard) return guard;
  std::optional<std::string> folder = app.application_data_folder ? app.application_data_folder() : std::nullopt;
  if (!folder || folder->empty()) return codex_failure(codex_text::kAppDataUndetermined);
  Result<int> fd = lock_file(*folder);
  if (!fd) return fail(fd.error());
  guard->file_lock_fd_ = *fd;
  return guard;
}

}  // namespace velloran
