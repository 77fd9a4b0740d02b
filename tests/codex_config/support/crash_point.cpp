// The crash point, the counting file system and the counting SQLite VFS.
#include "codex_config/support/crash_point.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstring>

namespace velloran::testing {
namespace {

// crash_at is the step at which the process exits, with 0 meaning disarmed. steps counts the steps
// since the last arm.
int crash_at = 0;
int steps = 0;

// Set once by count_database_steps. It also marks that the counting VFS is already registered.
sqlite3_vfs* real_vfs = nullptr;
sqlite3_vfs counting_vfs;

struct CountingFile {
  sqlite3_file base;
  sqlite3_file* real;  // the default VFS's file, right after this struct
};

sqlite3_file* real_of(sqlite3_file* file) { return reinterpret_cast<CountingFile*>(file)->real; }
const sqlite3_io_methods* methods_of(sqlite3_file* file) { return real_of(file)->pMethods; }

int file_close(sqlite3_file* f) { return methods_of(f)->xClose(real_of(f)); }
int file_read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return methods_of(f)->xRead(real_of(f), b, n, o); }
// Each counted method calls crash_point_step before forwarding. A crash at that step therefore
// leaves the write undone on disk.
int file_write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  crash_point_step();
  return methods_of(f)->xWrite(real_of(f), b, n, o);
}
int file_truncate(sqlite3_file* f, sqlite3_int64 size) {
  crash_point_step();
  return methods_of(f)->xTruncate(real_of(f), size);
}
int file_sync(sqlite3_file* f, int flags) {
  crash_point_step();
  return methods_of(f)->xSync(real_of(f), flags);
}
int file_size(sqlite3_file* f, sqlite3_int64* size) { return methods_of(f)->xFileSize(real_of(f), size); }
int file_lock(sqlite3_file* f, int level) { return methods_of(f)->xLock(real_of(f), level); }
int file_unlock(sqlite3_file* f, int level) { return methods_of(f)->xUnlock(real_of(f), level); }
int file_reserved(sqlite3_file* f, int* out) { return methods_of(f)->xCheckReservedLock(real_of(f), out); }
int file_control(sqlite3_file* f, int op, void* arg) { return methods_of(f)->xFileControl(real_of(f), op, arg); }
int file_sector(sqlite3_file* f) { return methods_of(f)->xSectorSize(real_of(f)); }
int file_traits(sqlite3_file* f) { return methods_of(f)->xDeviceCharacteristics(real_of(f)); }
int file_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return methods_of(f)->xShmMap(real_of(f), page, size, extend, out);
}
int file_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return methods_of(f)->xShmLock(real_of(f), offset, n, flags);
}
void file_shm_barrier(sqlite3_file* f) { methods_of(f)->xShmBarrier(real_of(f)); }
int file_shm_unmap(sqlite3_file* f, int remove) { return methods_of(f)->xShmUnmap(real_of(f), remove); }
int file_fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** out) {
  return methods_of(f)->xFetch(real_of(f), o, n, out);
}
int file_unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return methods_of(f)->xUnfetch(real_of(f), o, p); }

// A version-3 method table with every entry filled in, so shared-memory (WAL) and memory-mapped
// calls also pass to the real file. Only writes, truncates and syncs count as steps.
const sqlite3_io_methods counting_methods = {
    3,           file_close,  file_read,     file_write,      file_truncate,    file_sync,
    file_size,   file_lock,   file_unlock,   file_reserved,   file_control,     file_sector,
    file_traits, file_shm_map, file_shm_lock, file_shm_barrier, file_shm_unmap, file_fetch,
    file_unfetch};

int vfs_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* counting = reinterpret_cast<CountingFile*>(file);
  counting->real = reinterpret_cast<sqlite3_file*>(counting + 1);
  // pMethods is cleared before the real open. If the open fails and leaves it null, the wrapper
  // also reports no methods, so SQLite will not call xClose on a file that never opened.
  counting->real->pMethods = nullptr;
  int rc = real_vfs->xOpen(real_vfs, name, counting->real, flags, out_flags);
  counting->base.pMethods = counting->real->pMethods ? &counting_methods : nullptr;
  return rc;
}
int vfs_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  // Deleting a file, such as a rollback journal, also counts as a step.
  crash_point_step();
  return real_vfs->xDelete(real_vfs, name, sync_dir);
}
int vfs_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return real_vfs->xAccess(real_vfs, name, flags, out);
}
int vfs_full_path(sqlite3_vfs*, const char* name, int n, char* out) {
  return real_vfs->xFullPathname(real_vfs, name, n, out);
}
int vfs_randomness(sqlite3_vfs*, int n, char* out) { return real_vfs->xRandomness(real_vfs, n, out); }
int vfs_sleep(sqlite3_vfs*, int us) { return real_vfs->xSleep(real_vfs, us); }
int vfs_time(sqlite3_vfs*, double* out) { return real_vfs->xCurrentTime(real_vfs, out); }
int vfs_last_error(sqlite3_vfs*, int n, char* out) { return real_vfs->xGetLastError(real_vfs, n, out); }
int vfs_time64(sqlite3_vfs*, sqlite3_int64* out) { return real_vfs->xCurrentTimeInt64(real_vfs, out); }

}  // namespace

void arm_crash_point(int k) {
  crash_at = k;
  // Counting restarts at each arm. With arm_crash_point(2), the first step sets steps to 1 and the
  // second reaches 2 and exits.
  steps = 0;
}

void crash_point_step() {
  // _exit skips destructors, atexit handlers and stdio flushing, so files are left exactly as a
  // crash at that step would leave them. When crash_at is 0, steps never advance.
  if (crash_at > 0 && ++steps == crash_at) _exit(kCrashedExitCode);
}

void count_database_steps() {
  // Only the first call does anything. Later calls return at once, so the VFS is never registered
  // twice.
  if (real_vfs != nullptr) return;
  real_vfs = sqlite3_vfs_find(nullptr);
  // Starts from a full copy of the default VFS, then replaces its entry points with the forwarding
  // ones.
  std::memcpy(&counting_vfs, real_vfs, sizeof counting_vfs);
  // Version 2, so the version-3 system-call entries copied from the default VFS are never used.
  counting_vfs.iVersion = 2;
  counting_vfs.zName = "velloran-crash-counting";
  counting_vfs.szOsFile = static_cast<int>(sizeof(CountingFile)) + real_vfs->szOsFile;
  // Cleared after the copy; registration links the VFS into SQLite's list itself.
  counting_vfs.pNext = nullptr;
  counting_vfs.xOpen = vfs_open;
  counting_vfs.xDelete = vfs_delete;
  counting_vfs.xAccess = vfs_access;
  counting_vfs.xFullPathname = vfs_full_path;
  // The extension-loading entries are cleared, so this VFS offers no dynamic loading.
  counting_vfs.xDlOpen = nullptr;
  counting_vfs.xDlError = nullptr;
  counting_vfs.xDlSym = nullptr;
  counting_vfs.xDlClose = nullptr;
  counting_vfs.xRandomness = vfs_randomness;
  counting_vfs.xSleep = vfs_sleep;
  counting_vfs.xCurrentTime = vfs_time;
  counting_vfs.xGetLastError = vfs_last_error;
  counting_vfs.xCurrentTimeInt64 = vfs_time64;
  // The second argument makes it the default VFS, so connections opened after this call count
  // steps. Connections opened earlier keep their VFS.
  sqlite3_vfs_register(&counting_vfs, 1);
}

// Each file-system call counts one step before passing to the inner file system, so an armed run
// can stop just before any one of them.
int CrashingFileSystem::make_directory(const std::string& p, mode_t m) {
  crash_point_step();
  return inner_.make_directory(p, m);
}
int CrashingFileSystem::open_for_write(const std::string& p, mode_t m, int* fd) {
  crash_point_step();
  return inner_.open_for_write(p, m, fd);
}
int CrashingFileSystem::set_permissions(int fd, mode_t m) {
  crash_point_step();
  return inner_.set_permissions(fd, m);
}
int CrashingFileSystem::write_all(int fd, std::string_view b) {
  crash_point_step();
  return inner_.write_all(fd, b);
}
int CrashingFileSystem::sync(int fd) {
  crash_point_step();
  return inner_.sync(fd);
}
int CrashingFileSystem::close(int fd) {
  crash_point_step();
  return inner_.close(fd);
}
int CrashingFileSystem::rename(const std::string& f, const std::string& t) {
  crash_point_step();
  return inner_.rename(f, t);
}
int CrashingFileSystem::unlink(const std::string& p) {
  crash_point_step();
  return inner_.unlink(p);
}
int CrashingFileSystem::remove_empty_folder(const std::string& p) {
  crash_point_step();
  return inner_.remove_empty_folder(p);
}
int CrashingFileSystem::sync_directory(const std::string& p) {
  crash_point_step();
  return inner_.sync_directory(p);
}

}  // namespace velloran::testing
