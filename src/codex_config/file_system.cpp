// The real FileSystem over POSIX calls.
#include "codex_config/file_system.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "codex_config/path_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velloran {
namespace {

bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

// A file time in nanoseconds; times beyond what 64 bits of nanoseconds hold
// (before 1678 or after 2262, which a file can carry) are pinned to the
// nearest end instead of overflowing.
int64_t nanoseconds_since_epoch(const struct timespec& time) {
  constexpr int64_t kNsPerSecond = 1'000'000'000;
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / kNsPerSecond - 1;
  int64_t seconds = static_cast<int64_t>(time.tv_sec);
  if (seconds > kMaxSeconds) return std::numeric_limits<int64_t>::max();
  if (seconds < -kMaxSeconds) return std::numeric_limits<int64_t>::min();
  return seconds * kNsPerSecond + time.tv_nsec;
}

// read(2) that tries again when a signal cut it short: the bytes read, 0 at
// the end of the file, or -1 with errno set.
ssize_t read_some(int fd, char* into, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, into, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

void fill_info(const struct ::stat& st, FileInfo* info) {
  info->is_directory = S_ISDIR(st.st_mode);
  info->is_regular = S_ISREG(st.st_mode);
  info->is_link = S_ISLNK(st.st_mode);
  info->permissions = st.st_mode & 07777;
  info->modified_ns = nanoseconds_since_epoch(st.st_mtim);
}

// 0 for a regular file, else the errno that names its type.
int type_error(const struct ::stat& st) {
  if (S_ISREG(st.st_mode)) return 0;
  return S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
}

// Opens `path` with `flags` without waiting (a FIFO opens at once for
// reading, and fails with ENXIO for writing while nobody reads it) and checks
// that it is a regular file; `*size` gets its size.
int open_regular(const std::string& path, int flags, mode_t mode, int* fd, off_t* size) {
  if (has_nul(path)) return EINVAL;
  int opened = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
  if (opened < 0) return errno;
  struct ::stat st;
  int error = ::fstat(opened, &st) != 0 ? errno : type_error(st);
  if (error != 0) {
    ::close(opened);
    return error;
  }
  if (size != nullptr) *size = st.st_size;
  *fd = opened;
  return 0;
}

// The content of a regular file of at most `max_bytes`. A file above the
// bound is refused before it is read; one that grows past it while it is
// read is refused when it does.
int read_regular(const std::string& path, int extra_flags, size_t max_bytes, std::string* content) {
  int fd = -1;
  off_t size = 0;
  if (int error = open_regular(path, O_RDONLY | extra_flags, 0, &fd, &size); error != 0) return error;
  if (size < 0 || static_cast<uint64_t>(size) > max_bytes) {
    ::close(fd);
    return EFBIG;
  }
  // The bytes go straight into a string of the file's size, so a large file
  // is not copied through ever larger buffers; the file may still shrink or
  // grow while it is read, and what is there is read to the end.
  std::string data(static_cast<size_t>(size), '\0');
  size_t filled = 0;
  int result = 0;
  while (filled < data.size()) {
    ssize_t n = read_some(fd, data.data() + filled, data.size() - filled);
    if (n < 0) result = errno;
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  data.resize(filled);
  char buffer[65536];
  while (result == 0) {
    ssize_t n = read_some(fd, buffer, sizeof buffer);
    if (n < 0) result = errno;
    if (n <= 0) break;
    if (static_cast<size_t>(n) > max_bytes - data.size()) {
      result = EFBIG;
      break;
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (result == 0) *content = std::move(data);
  return result;
}

class PosixFileSystem final : public FileSystem {
 public:
  int stat(const std::string& path, FileInfo* info) override {
    if (has_nul(path)) return EINVAL;
    struct ::stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    fill_info(st, info);
    return 0;
  }

  int stat_entry(const std::string& path, FileInfo* info) override {
    if (has_nul(path)) return EINVAL;
    struct ::stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno;
    fill_info(st, info);
    return 0;
  }

  int read_file(const std::string& path, std::string* content) override {
    return read_regular(path, 0, kMaxCodexFileBytes, content);
  }

  int read_own_file(const std::string& path, size_t max_bytes, std::string* content) override {
    return read_regular(path, O_NOFOLLOW, max_bytes, content);
  }

  int compare_file(const std::string& path, std::string_view bytes, bool* same) override {
    int fd = -1;
    if (int error = open_regular(path, O_RDONLY | O_NOFOLLOW, 0, &fd, nullptr); error != 0) return error;
    char buffer[65536];
    size_t compared = 0;
    bool equal = true;
    int result = 0;
    for (;;) {
      ssize_t n = read_some(fd, buffer, sizeof buffer);
      if (n < 0) result = errno;
      if (n <= 0) break;
      size_t count = static_cast<size_t>(n);
      if (count > bytes.size() - compared || std::memcmp(buffer, bytes.data() + compared, count) != 0) {
        equal = false;
        break;
      }
      compared += count;
    }
    ::close(fd);
    if (result == 0) *same = equal && compared == bytes.size();
    return result;
  }

  int make_directory(const std::string& path, mode_t mode) override {
    if (has_nul(path)) return EINVAL;
    return ::mkdir(path.c_str(), mode) == 0 ? 0 : errno;
  }

  int open_for_write(const std::string& path, mode_t mode, int* fd) override {
    return open_regular(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, mode, fd, nullptr);
  }

  int set_permissions(int fd, mode_t mode) override { return ::fchmod(fd, mode) == 0 ? 0 : errno; }

  int write_all(int fd, std::string_view bytes) override {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += static_cast<size_t>(n);
    }
    return 0;
  }

  int sync(int fd) override { return ::fsync(fd) == 0 ? 0 : errno; }

  int close(int fd) override { return ::close(fd) == 0 ? 0 : errno; }

  int rename(const std::string& from, const std::string& to) override {
    if (has_nul(from) || has_nul(to)) return EINVAL;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }

  int unlink(const std::string& path) override {
    if (has_nul(path)) return EINVAL;
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
  }

  int remove_empty_folder(const std::string& path) override {
    if (has_nul(path)) return EINVAL;
    return ::rmdir(path.c_str()) == 0 ? 0 : errno;
  }

  int sync_directory(const std::string& path) override {
    if (has_nul(path)) return EINVAL;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
  }

  int list_directory(const std::string& path, std::vector<std::string>* names) override {
    if (has_nul(path)) return EINVAL;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return errno;
    std::vector<std::string> found;
    int result = 0;
    for (;;) {
      errno = 0;
      struct dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        result = errno;
        break;
      }
      std::string name = entry->d_name;
      if (name != "." && name != "..") found.push_back(std::move(name));
    }
    ::closedir(dir);
    if (result == 0) *names = std::move(found);
    return result;
  }

  int resolve_link(const std::string& path, std::string* target) override {
    if (has_nul(path)) return EINVAL;
    // The limit the kernel itself puts on links followed in one look-up.
    constexpr int kMaxLinks = 40;
    std::string current = path;
    for (int followed = 0; followed <= kMaxLinks; ++followed) {
      struct ::stat st;
      if (::lstat(current.c_str(), &st) != 0) {
        // Nothing at the path itself is a new file; nothing at the end of
        // a link is a link to nothing.
        if (followed == 0) break;
        return errno;
      }
      if (!S_ISLNK(st.st_mode)) break;
      std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
      ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
      if (n < 0) return errno;
      if (static_cast<size_t>(n) >= link.size()) return ENAMETOOLONG;  // changed under us
      link.resize(static_cast<size_t>(n));
      if (is_absolute_path(link)) {
        current = link;
      } else {
        current = join_path(parent_folder(current).value_or(""), link);
      }
      if (followed == kMaxLinks) return ELOOP;
    }
    *target = current;
    return 0;
  }
};

}  // namespace

int FileSystem::compare_file(const std::string& path, std::string_view bytes, bool* same) {
  std::string content;
  int error = read_own_file(path, bytes.size(), &content);
  if (error == EFBIG) {
    *same = false;  // longer than `bytes`
    return 0;
  }
  if (error != 0) return error;
  *same = content == bytes;
  return 0;
}

FileSystem& real_file_system() {
  static PosixFileSystem fs;
  return fs;
}

bool is_present(FileSystem& fs, const std::string& path) {
  FileInfo info;
  return fs.stat(path, &info) == 0;
}

namespace {

Presence presence_of(int error) {
  if (error == 0) return Presence::kPresent;
  if (error == ENOENT || error == ENOTDIR) return Presence::kAbsent;
  return Presence::kUnknown;
}

}  // namespace

Presence look_up_entry(FileSystem& fs, const std::string& path, FileInfo* info) {
  if (has_nul(path)) return Presence::kAbsent;
  return presence_of(fs.stat_entry(path, info));
}

Presence look_up(FileSystem& fs, const std::string& path) {
  if (has_nul(path)) return Presence::kAbsent;
  FileInfo info;
  int error = fs.stat(path, &info);
  if (error == 0) return Presence::kPresent;
  if (error == ENOENT || error == ENOTDIR) return Presence::kAbsent;
  return Presence::kUnknown;
}

}  // namespace velloran
