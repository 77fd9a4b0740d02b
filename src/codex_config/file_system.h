// The file system as the Codex configuration manager sees it: the few calls
// it makes, behind an interface so that tests can fail any one of them.
//
// Every call returns 0 or an errno value; nothing throws. A path holding a NUL
// byte fails every call with EINVAL (it is never cut short at the NUL, which
// would name another file).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velloran {

struct FileInfo {
  bool is_directory = false;
  bool is_regular = false;
  mode_t permissions = 0;       // the permission bits (07777)
  int64_t modified_ns = 0;      // last modification, nanoseconds from the Unix epoch
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Metadata of `path`, following links.
  virtual int stat(const std::string& path, FileInfo* info) = 0;
  // The whole content of the file at `path`.
  virtual int read_file(const std::string& path, std::string* content) = 0;
  // Whether the file at `path` holds exactly `bytes` (`*same`). This one
  // reads the file whole; the real file system compares it piece by piece,
  // without a copy of a large file in memory.
  virtual int compare_file(const std::string& path, std::string_view bytes, bool* same);
  // Creates one folder with `mode`; EEXIST when something is there already.
  virtual int make_directory(const std::string& path, mode_t mode) = 0;
  // Opens `path` for writing, created with `mode` or truncated; never follows
  // a link at `path`.
  virtual int open_for_write(const std::string& path, mode_t mode, int* fd) = 0;
  virtual int set_permissions(int fd, mode_t mode) = 0;
  // Writes all of `bytes`.
  virtual int write_all(int fd, std::string_view bytes) = 0;
  // Flushes the file's data and metadata to the storage device.
  virtual int sync(int fd) = 0;
  virtual int close(int fd) = 0;
  // Moves `from` to `to` in one step, replacing a file at `to`.
  virtual int rename(const std::string& from, const std::string& to) = 0;
  // Removes a file; a folder is never removed (EISDIR).
  virtual int unlink(const std::string& path) = 0;
  // Flushes a folder's entries (after a rename into it).
  virtual int sync_directory(const std::string& path) = 0;
  // The names in a folder, without "." and "..".
  virtual int list_directory(const std::string& path, std::vector<std::string>* names) = 0;
  // The path a write to `path` must replace: the file a chain of symbolic
  // links at `path` ends in (a relative link read from the link's folder), or
  // `path` itself when it is no link or nothing is there. ENOENT for a link
  // to nothing, ELOOP for a loop or a chain too long to follow.
  virtual int resolve_link(const std::string& path, std::string* target) = 0;
};

// The real file system of the process.
FileSystem& real_file_system();

// True when `path`'s metadata can be read (links followed); any failure
// counts as absent.
bool is_present(FileSystem& fs, const std::string& path);

// What a look-up of a path found, for decisions that must not take a file
// that is there for a missing one (a backup that records it as missing, a
// rollback that would delete it).
enum class Presence {
  kPresent,  // the metadata reads (links followed)
  kAbsent,   // nothing there: no such file, a path component that is not a
             // folder, or a path holding a NUL (it names no file)
  kUnknown,  // the look-up itself failed (EIO, EACCES, ENOMEM...)
};
Presence look_up(FileSystem& fs, const std::string& path);

}  // namespace velloran
