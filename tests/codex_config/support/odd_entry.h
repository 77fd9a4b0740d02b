// Entries of the wrong type planted where a file is expected, and a watchdog
// for calls that could wait on one of them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velloran::testing {

enum class OddKind {
  kLink,        // a symbolic link to a file of the user's (or a folder, for a folder)
  kDanglingLink,  // a symbolic link to nothing
  kFolder,      // an empty folder
  kFullFolder,  // a folder holding a file
  kFifo,        // a named pipe nobody writes to
  kHugeFile,    // a sparse regular file far above every read bound
};
const char* name_of(OddKind kind);

// The size of kHugeFile: it takes no room on the disk.
inline constexpr long long kHugeFileBytes = 1LL << 30;

// Replaces whatever is at `path` with an entry of `kind`; a link points to
// `link_target`.
void plant_odd_entry(const std::string& path, OddKind kind, const std::string& link_target);

// Runs `call` on another thread and waits for it at most `kWatchdogSeconds`
// (far more than any answer takes; the calls under test answer at once, so
// this only catches one that waits on a file). On a time-out the test fails
// and every FIFO in `fifos` gets a writer that ends at once, so that a call
// blocked on one returns. True when the call ended in time.
inline constexpr int kWatchdogSeconds = 20;
inline constexpr int kReleaseRoundMs = 10;
bool ends_in_time(const std::function<void()>& call, const std::vector<std::string>& fifos);

}  // namespace velloran::testing
