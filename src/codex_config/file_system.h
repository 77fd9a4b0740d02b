// The file system as the Codex configuration manager sees it: the few calls
// it makes, behind an interface so that tests can fail any one of them.
//
// Every call returns 0 or an errno value; nothing throws. A path holding a NUL
// byte fails every call with EINVAL (it is never cut short at the NUL, which
// would name another file).
//
// Reads never wait on a file: a file is opened non-blocking and must be a
// regular file no larger than a bound before a byte of it is read. A folder
// answers EISDIR, a FIFO, socket or device kNotRegularFile, a file above the
// bound EFBIG, and a link where none is allowed ELOOP.
//
// Threads: an operation uses the FileSystem it is given only on the thread
// that runs the operation, and an implementation need not be safe to call
// from two threads at once (the test fakes count and fail calls in plain
// fields). Work that an operation hands to another thread (the thread rows
// read ahead, the thread move) uses SQLite and real_file_system() alone,
// which keeps no state and may be called from any thread.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velloran {

// The errno of a read or a write that met a FIFO, socket or device.
inline constexpr int kNotRegularFile = ENXIO;

// The largest Codex file read whole (config.toml, auth.json and their backup
// copies): real ones hold a few kilobytes.
inline constexpr size_t kMaxCodexFileBytes = size_t{16} << 20;

// True for the errors of a path whose entry is of the wrong type: a link
// where none is allowed, a folder, a FIFO, socket or device.
inline bool is_wrong_type_error(int error_number) {
  return error_number == ELOOP || error_number == EISDIR || error_number == kNotRegularFile;
}

struct FileInfo {
  bool is_directory = false;
  bool is_regular = false;
  bool is_link = false;         // only stat_entry sees links
  mode_t permissions = 0;       // the permission bits (07777)
  int64_t modified_ns = 0;      // last modification, nanoseconds from the Unix epoch
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Metadata of `path`, following links.
  virtual int stat(const std::string& path, FileInfo* info) = 0;
  // Metadata of the entry at `path` itself: a link is reported as a link.
  virtual int stat_entry(const std::string& path, FileInfo* info) = 0;
  // The whole content of the regular file at `path`, following links; above
  // kMaxCodexFileBytes EFBIG. For Codex's own files, which may be links.
  virtual int read_file(const std::string& path, std::string* content) = 0;
  // The same for a file of our own: a link at `path` is refused (ELOOP), and
  // a file above `max_bytes` is EFBIG.
  virtual int read_own_file(const std::string& path, size_t max_bytes, std::string* content) = 0;
  // Whether the regular file at `path`, a file of our own (a link is refused
  // with ELOOP), holds exactly `bytes` (`*same`). This one reads the file
  // whole; the real file system compares it piece by piece, without a copy of
  // a large file in memory.
  virtual int compare_file(const std::string& path, std::string_view bytes, bool* same);
  // Creates one folder with `mode`; EEXIST when something is there already.
  virtual int make_directory(const std::string& path, mode_t mode) = 0;
  // Opens `path` for writing, created with `mode` or truncated; never follows
  // a link at `path` (ELOOP) and never waits on a FIFO: anything but a regular
  // file is refused.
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
  // Removes an empty folder; ENOTEMPTY (or EEXIST) when it holds anything.
  virtual int remove_empty_folder(const std::string& path) = 0;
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

// The same for the entry at `path` itself (links not followed); `*info`
// holds its metadata when it is present.
Presence look_up_entry(FileSystem& fs, const std::string& path, FileInfo* info);

}  // namespace velloran
