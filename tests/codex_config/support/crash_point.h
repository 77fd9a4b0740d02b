// Ending the process in the middle of an operation: every file-system or
// database step that changes something first counts itself, and the k-th one
// ends the process with _exit before it happens, as a kill would.
#pragma once

#include "codex_config/support/forwarding_file_system.h"

namespace velloran::testing {

// The exit status of a process that ended itself at its crash point.
inline constexpr int kCrashedExitCode = 77;

// From now on the k-th counted step (1-based) ends the process.
void arm_crash_point(int k);

// Counts one step; ends the process when it is the armed one.
void crash_point_step();

// Makes SQLite count its writes, syncs, truncations and deletions as steps:
// a VFS over the default one, registered as the new default.
void count_database_steps();

// The file system of `inner` with every changing call counted as a step.
class CrashingFileSystem final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  int make_directory(const std::string& p, mode_t m) override;
  int open_for_write(const std::string& p, mode_t m, int* fd) override;
  int set_permissions(int fd, mode_t m) override;
  int write_all(int fd, std::string_view b) override;
  int sync(int fd) override;
  int close(int fd) override;
  int rename(const std::string& f, const std::string& t) override;
  int unlink(const std::string& p) override;
  int remove_empty_folder(const std::string& p) override;
  int sync_directory(const std::string& p) override;
};

}  // namespace velloran::testing
