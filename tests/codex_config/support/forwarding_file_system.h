// A FileSystem that hands every call to another one; tests derive from it and
// override only the calls they change.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "codex_config/file_system.h"

namespace velloran::testing {

// Every override passes its arguments on unchanged and returns the inner result as it is, so a
// subclass that overrides one call leaves all the others behaving like the wrapped file system.
class ForwardingFileSystem : public FileSystem {
 public:
  // inner_ is a reference, so the wrapped file system must outlive this one. With no argument,
  // calls go to the process's real file system.
  explicit ForwardingFileSystem(FileSystem& inner = real_file_system()) : inner_(inner) {}

  int stat(const std::string& p, FileInfo* i) override { return inner_.stat(p, i); }
  int stat_entry(const std::string& p, FileInfo* i) override { return inner_.stat_entry(p, i); }
  int read_file(const std::string& p, std::string* c) override { return inner_.read_file(p, c); }
  int read_own_file(const std::string& p, size_t m, std::string* c) override { return inner_.read_own_file(p, m, c); }
  int make_directory(const std::string& p, mode_t m) override { return inner_.make_directory(p, m); }
  int open_for_write(const std::string& p, mode_t m, int* fd) override { return inner_.open_for_write(p, m, fd); }
  int set_permissions(int fd, mode_t m) override { return inner_.set_permissions(fd, m); }
  int write_all(int fd, std::string_view b) override { return inner_.write_all(fd, b); }
  int sync(int fd) override { return inner_.sync(fd); }
  int close(int fd) override { return inner_.close(fd); }
  int rename(const std::string& f, const std::string& t) override { return inner_.rename(f, t); }
  int unlink(const std::string& p) override { return inner_.unlink(p); }
  int remove_empty_folder(const std::string& p) override { return inner_.remove_empty_folder(p); }
  int sync_directory(const std::string& p) override { return inner_.sync_directory(p); }
  int list_directory(const std::string& p, std::vector<std::string>* n) override { return inner_.list_directory(p, n); }
  int resolve_link(const std::string& p, std::string* t) override { return inner_.resolve_link(p, t); }

 protected:
  // It is protected so that overrides can call through to the wrapped file system after doing
  // their own work, as EventBeforeWrite does.
  FileSystem& inner_;
};

}  // namespace velloran::testing
