// Running an operation against a folder that really cannot be written.
//
// Tests often run as root, which ignores mode bits. Then the operation runs in
// a child process that has dropped to an unprivileged user; where that is not
// possible the folder is made immutable (chattr +i) instead.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace velloran::testing {

struct ReadOnlyRun {
  std::string result;  // what the operation returned ("" for success)
  std::string how;     // the method used, for messages
};

// Makes `folder` (below `root`, a TempDir) read-only, runs `operation` and
// gives back its result, then makes the folder writable again. None, with
// `*why` set, when no method is available here.
std::optional<ReadOnlyRun> run_with_read_only_folder(const std::string& root, const std::string& folder,
                                                     const std::function<std::string()>& operation,
                                                     std::string* why);

}  // namespace velloran::testing
