// Temporary folders and file helpers for the tests.
#include "codex_config/support/test_files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velloran::testing {

namespace fs = std::filesystem;

// An unset or empty TMPDIR falls back to /tmp. mkdtemp fills in the XXXXXX inside pattern's own
// buffer, so pattern then holds the created path.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/velloran-codex-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// Errors go into ec and are never thrown, so a failed cleanup cannot throw from the destructor.
TempDir::~TempDir() {
  std::error_code ec;
  // Give back write permission that a test may have taken away.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Folders get write and search permission back so that remove_all can delete what is inside
    // them.
    if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(path_, ec);
}

void put_file(const std::string& path, const std::string& bytes) {
  // Missing parent folders are created, and an existing file is overwritten.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> get_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  // A path that names a folder is reported as absent rather than as content.
  if (fs::is_directory(path)) return std::nullopt;
  return content.str();
}

// stat follows links, so a link to nothing counts as absent.
bool exists(const std::string& path) {
  struct ::stat st;
  return ::stat(path.c_str(), &st) == 0;
}

mode_t mode_of(const std::string& path) {
  struct ::stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  // Keeps the permission bits together with setuid, setgid and sticky. A missing path gives 0.
  return st.st_mode & 07777;
}

// Keys are paths relative to `folder`. Links are shown by their target and not followed. Iteration
// errors end the walk silently, which leaves a partial map.
std::map<std::string, std::string> tree_of(const std::string& folder) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string relative = it->path().lexically_relative(folder).string();
    if (it->is_symlink()) {
      tree[relative] = "<link to " + fs::read_symlink(it->path(), ec).string() + ">";
    } else if (it->is_directory()) {
      tree[relative] = "<dir>";
    } else {
      tree[relative] = get_file(it->path().string()).value_or("<unreadable>");
    }
  }
  return tree;
}

}  // namespace velloran::testing
