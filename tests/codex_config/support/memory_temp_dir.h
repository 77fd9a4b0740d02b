// Points TMPDIR at /dev/shm, when it is writable, for the life of the object.
//
// Fsync dominates on a disk; tests that make hundreds of small worlds work in
// memory when they can (tmpfs honours every call the same way otherwise).
#pragma once

#include <optional>
#include <string>

namespace velloran::testing {

class MemoryTempDir {
 public:
  MemoryTempDir();
  ~MemoryTempDir();
  MemoryTempDir(const MemoryTempDir&) = delete;
  MemoryTempDir& operator=(const MemoryTempDir&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace velloran::testing
