// TMPDIR in memory for the life of a test.
#include "codex_config/support/memory_temp_dir.h"

#include <unistd.h>

#include <cstdlib>

namespace velloran::testing {

MemoryTempDir::MemoryTempDir() {
  if (const char* old = std::getenv("TMPDIR")) previous_ = old;
  if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
}

MemoryTempDir::~MemoryTempDir() {
  if (previous_) {
    ::setenv("TMPDIR", previous_->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace velloran::testing
