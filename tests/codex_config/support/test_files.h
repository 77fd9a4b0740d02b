// Small helpers for tests that work on real files in a fresh temporary folder.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

namespace velloran::testing {

// A fresh folder under TMPDIR, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() joined with `relative`.
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Writes `bytes` to `path`, creating missing folders.
void put_file(const std::string& path, const std::string& bytes);
// The bytes of `path`, or none when it cannot be read.
std::optional<std::string> get_file(const std::string& path);
bool exists(const std::string& path);
// The permission bits of `path`.
mode_t mode_of(const std::string& path);

// Every entry below `folder` (relative path -> bytes, "<dir>" for folders,
// "<link to TARGET>" for symbolic links, which are not followed).
std::map<std::string, std::string> tree_of(const std::string& folder);

}  // namespace velloran::testing
