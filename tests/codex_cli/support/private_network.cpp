// A private network namespace over unshare(2), with loopback brought up.
#include "codex_cli/support/private_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace velloran::testing {
namespace {

// Reads errno at the moment of the call, so it must be used right after the failing system call,
// before anything else can change errno.
std::string describe(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Returns false when the open fails or when one write does not take every byte; the result of
// close is not checked.
bool write_text(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Reads the flags first and only adds IFF_UP, so the other flags of lo are written back unchanged;
// the socket serves only as a handle for the two ioctl calls and is closed on both paths.
Status bring_loopback_up() {
  int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return fail(describe("socket"));
  struct ifreq request {};
  // The value-initialised request keeps the last byte of ifr_name zero, since at most IFNAMSIZ - 1
  // bytes are copied.
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  Status result;
  if (::ioctl(sock, SIOCGIFFLAGS, &request) != 0) {
    result = fail(describe("SIOCGIFFLAGS lo"));
  } else {
    request.ifr_flags |= IFF_UP;
    if (::ioctl(sock, SIOCSIFFLAGS, &request) != 0) result = fail(describe("SIOCSIFFLAGS lo"));
  }
  ::close(sock);
  return result;
}

}  // namespace

Status enter_private_network() {
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNET) != 0) return fail(describe("unshare(CLONE_NEWNET)"));
  } else {
    // An unprivileged user becomes root of a user namespace of its own, which
    // may then own a network namespace.
    uid_t uid = ::getuid();
    // The ids are read before unshare, because inside the new user namespace they read as the
    // overflow ids until the maps are written.
    gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return fail(describe("unshare(CLONE_NEWUSER|CLONE_NEWNET)"));
    // An unprivileged process must deny setgroups before it may write gid_map; each map sends id 0
    // inside to the caller's own id outside, a range of one.
    if (!write_text("/proc/self/setgroups", "deny") ||
        !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return fail(describe("user namespace id maps"));
    }
  }
  // A new network namespace starts with lo down, so both branches end here.
  return bring_loopback_up();
}

}  // namespace velloran::testing
