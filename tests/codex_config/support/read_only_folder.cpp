// Read-only folders that hold even for root: a dropped user or chattr +i.
#include "codex_config/support/read_only_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace velloran::testing {
namespace {

// The same number serves as uid and gid for the child and for chown_tree.
constexpr uid_t kNobody = 65534;
// Any nonzero child exit makes run_as_nobody give none; this status marks a child that could not
// drop its privileges.
constexpr int kCannotDrop = 77;

// Reads the inode flags, sets or clears only the immutable bit and writes them back. Returns false
// when the open or either ioctl fails.
bool set_immutable(const std::string& folder, bool on) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// lchown changes the links themselves, not their targets. Errors are ignored, so a partly changed
// tree is possible.
void chown_tree(const std::string& root, uid_t uid) {
  std::error_code ec;
  ::chown(root.c_str(), uid, uid);
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    ::lchown(it->path().c_str(), uid, uid);
  }
}

// Runs `operation` as the unprivileged user in a child; none when the child
// could not drop its privileges.
std::optional<std::string> run_as_nobody(const std::function<std::string()>& operation) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::close(pipe_fds[0]);
    // Groups and gid are dropped before the uid, because once the uid is unprivileged the process
    // may no longer change its groups or gid.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      ::_exit(kCannotDrop);
    }
    // The result leaves the child only through the pipe, since the child's memory is gone once it
    // exits.
    std::string result = operation();
    size_t done = 0;
    while (done < result.size()) {
      ssize_t n = ::write(pipe_fds[1], result.data() + done, result.size() - done);
      if (n <= 0) ::_exit(1);
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  // The parent reads until end of file before it waits, so a result larger than the pipe buffer
  // cannot block the child on write.
  std::string result;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that could not drop, failed to write, or ended by a signal gives none; any bytes read
  // in that case are dropped.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return result;
}

}  // namespace

std::optional<ReadOnlyRun> run_with_read_only_folder(const std::string& root, const std::string& folder,
                                                     const std::function<std::string()>& operation,
                                                     std::string* why) {
  // When not root, mode bits alone stop writes, so the operation runs in this process.
  if (::geteuid() != 0) {
    ::chmod(folder.c_str(), 0555);
    std::string result = operation();
    ::chmod(folder.c_str(), 0700);
    return ReadOnlyRun{result, "mode 0555"};
  }
  // The whole tree goes to the unprivileged uid so the child can still reach files outside
  // `folder`; afterwards it is given back to uid 0.
  chown_tree(root, kNobody);
  ::chmod(folder.c_str(), 0555);
  std::optional<std::string> dropped = run_as_nobody(operation);
  ::chmod(folder.c_str(), 0700);
  chown_tree(root, 0);
  if (dropped) return ReadOnlyRun{*dropped, "mode 0555 as uid 65534"};

  // This fallback runs in this process as root, which the immutable flag still stops from writing.
  if (set_immutable(folder, true)) {
    std::string result = operation();
    set_immutable(folder, false);
    return ReadOnlyRun{result, "chattr +i"};
  }
  *why = "neither dropping to uid 65534 nor chattr +i works here";
  return std::nullopt;
}

}  // namespace velloran::testing
