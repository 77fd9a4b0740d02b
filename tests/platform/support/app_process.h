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

// The program started in the background with its output thrown away; the
// destructor kills it if it still runs.
class BackgroundApp {
 public:
  BackgroundApp(const std::vector<std::string>& args, const std::map<std::string, std::string>& env);
  ~BackgroundApp();
  BackgroundApp(const BackgroundApp&) = delete;
  BackgroundApp& operator=(const BackgroundApp&) = delete;

  // Whether the process has not ended yet.
  bool running();

 private:
  int pid_ = -1;
  bool ended_ = false;
};

}  // namespace velloran::testing
