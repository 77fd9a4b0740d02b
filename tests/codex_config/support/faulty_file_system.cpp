// The fault-injecting file system of the tests.
#include "codex_config/support/faulty_file_system.h"

namespace velloran::testing {

// The fault is counted from the current call count, so k = 1 means the next call. Example: after 5
// calls, fail_at(2) sets fail_at_ to 7, so call 6 passes and call 7 fails; with sticky, calls 8
// and on fail too. Resetting failed_call_ lets the new fault record its own hit.
void FaultyFileSystem::fail_at(int k, int error_number, bool sticky) {
  fail_at_ = calls_ + k;
  error_number_ = error_number;
  sticky_ = sticky;
  failed_call_.reset();
}

// Setting fail_at_ to 0 turns the counted fault off in before(), and the named fault goes with it.
// Calls keep being counted and traced.
void FaultyFileSystem::clear_fault() {
  fail_at_ = 0;
  failing_call_.reset();
}

// Descriptor calls are traced by number, so a name such as "write 5" matches whatever file holds
// descriptor 5 at the time.
void FaultyFileSystem::fail_call(const std::string& call, int error_number) {
  failing_call_.emplace(call, error_number);
  failed_call_.reset();
}

// Every call is counted and traced before any fault is checked, so failed calls still appear in
// trace() and still advance the count. A named fault is checked first and wins over a counted one.
// failed_call_ keeps only the first call that a fault hit.
int FaultyFileSystem::before(const std::string& call) {
  ++calls_;
  trace_.push_back(call);
  if (failing_call_ && failing_call_->first == call) {
    if (!failed_call_) failed_call_ = call;
    return failing_call_->second;
  }
  // When fail_at_ is 0 no counted fault is armed. fail_at(0) made before any call also lands here
  // and arms nothing.
  if (fail_at_ == 0) return 0;
  // calls_ was already incremented, so this compares the number of the current call.
  if (calls_ == fail_at_ || (sticky_ && calls_ > fail_at_)) {
    if (!failed_call_) failed_call_ = call;
    return error_number_;
  }
  return 0;
}

int FaultyFileSystem::stat(const std::string& path, FileInfo* info) {
  if (int e = before("stat " + path)) return e;
  return real_.stat(path, info);
}
// Traced as a stat like stat: the two differ only in following links.
int FaultyFileSystem::stat_entry(const std::string& path, FileInfo* info) {
  if (int e = before("stat " + path)) return e;
  return real_.stat_entry(path, info);
}
int FaultyFileSystem::read_file(const std::string& path, std::string* content) {
  if (int e = before("read " + path)) return e;
  return real_.read_file(path, content);
}
// Traced as a read like read_file: the two differ only in following links.
int FaultyFileSystem::read_own_file(const std::string& path, size_t max_bytes, std::string* content) {
  if (int e = before("read " + path)) return e;
  return real_.read_own_file(path, max_bytes, content);
}
int FaultyFileSystem::make_directory(const std::string& path, mode_t mode) {
  if (int e = before("mkdir " + path)) return e;
  return real_.make_directory(path, mode);
}
int FaultyFileSystem::open_for_write(const std::string& path, mode_t mode, int* fd) {
  if (int e = before("open " + path)) return e;
  return real_.open_for_write(path, mode, fd);
}
int FaultyFileSystem::set_permissions(int fd, mode_t mode) {
  if (int e = before("chmod " + std::to_string(fd))) return e;
  return real_.set_permissions(fd, mode);
}
int FaultyFileSystem::write_all(int fd, std::string_view bytes) {
  if (int e = before("write " + std::to_string(fd))) return e;
  return real_.write_all(fd, bytes);
}
int FaultyFileSystem::sync(int fd) {
  if (int e = before("fsync " + std::to_string(fd))) return e;
  return real_.sync(fd);
}
int FaultyFileSystem::close(int fd) {
  // A failed close still releases the descriptor, as close(2) does on Linux.
  if (int e = before("close " + std::to_string(fd))) {
    // The real close's own result is dropped; the caller sees only the injected errno.
    real_.close(fd);
    return e;
  }
  return real_.close(fd);
}
int FaultyFileSystem::rename(const std::string& from, const std::string& to) {
  if (int e = before("rename " + from + " -> " + to)) return e;
  return real_.rename(from, to);
}
int FaultyFileSystem::unlink(const std::string& path) {
  if (int e = before("unlink " + path)) return e;
  return real_.unlink(path);
}
int FaultyFileSystem::remove_empty_folder(const std::string& path) {
  if (int e = before("rmdir " + path)) return e;
  return real_.remove_empty_folder(path);
}
int FaultyFileSystem::sync_directory(const std::string& path) {
  if (int e = before("fsync-dir " + path)) return e;
  return real_.sync_directory(path);
}
int FaultyFileSystem::list_directory(const std::string& path, std::vector<std::string>* names) {
  if (int e = before("list " + path)) return e;
  return real_.list_directory(path, names);
}
int FaultyFileSystem::resolve_link(const std::string& path, std::string* target) {
  if (int e = before("resolve " + path)) return e;
  return real_.resolve_link(path, target);
}

}  // namespace velloran::testing
