// Runs the real velloran program as a child process.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace velloran::testing {

struct ProcessResult {
  int exit_code = -1;  // -1: killed after the time limit or by a signal
  std::string standard_error;
};

// Runs the program with `args` and the current environment changed by `env`
// (an empty value removes the variable), for at most `timeout_ms`.
ProcessResult run_app(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                      int timeout_ms = 60000);

}  // namespace velloran::testing
