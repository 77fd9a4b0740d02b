// Runs a program with a time limit, its output going to a file.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"

namespace velloran::testing {

struct ProcessSpec {
  std::vector<std::string> argv;       // argv[0] is a path, or a name looked up in PATH
  std::vector<std::string> env;        // "NAME=value"; the whole environment
  std::string working_folder;
  std::string output_path;             // stdout and stderr; stdin is /dev/null
  std::chrono::seconds limit{60};
};

// The exit code (128 + signal when killed by one). When the limit runs out,
// the program and everything it started in its process group are killed and
// the call fails with "timed out".
Result<int> run_bounded(const ProcessSpec& spec);

// The current environment, as "NAME=value" entries.
std::vector<std::string> current_environment();

}  // namespace velloran::testing
