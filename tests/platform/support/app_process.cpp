/*
 * Starts the program at VELLORAN_APP_BINARY as a forked child. run_app runs it to the end and
 * collects its standard error, while BackgroundApp leaves it running. Both fork and hand the child
 * to exec_app, which points descriptor 2 at the given descriptor, applies the environment changes
 * and execs the binary, exiting with 127 if exec returns. run_app reads the pipe until it closes,
 * then reaps the child, all under one deadline. BackgroundApp polls without blocking and kills the
 * child in its destructor.
 */
#include "platform/support/app_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace velloran::testing {
namespace {

// In the child: standard error to `error_fd`, the environment changed, then the program.
[[noreturn]] void exec_app(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                           int error_fd) {
  ::dup2(error_fd, 2);
  for (const auto& [name, value] : env) {
    // An empty value means "remove", so no variable can be set to the empty string this way.
    if (value.empty()) {
      ::unsetenv(name.c_str());
    } else {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  std::vector<char*> argv;
  std::string binary = VELLORAN_APP_BINARY;
  argv.push_back(binary.data());
  // execv takes non-const char pointers, so the arguments are copied into strings the child owns.
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(binary.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace

ProcessResult run_app(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                      int timeout_ms) {
  ProcessResult result;
  int pipe_fds[2];
  // O_CLOEXEC closes both original ends in the child at exec. Only the dup2 copy on descriptor 2
  // survives, so the read end sees end-of-file once every holder of that descriptor has closed it.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  pid_t pid = ::fork();
  if (pid == 0) exec_app(args, env, pipe_fds[1]);
  ::close(pipe_fds[1]);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool open = true;
  // One deadline covers reading and reaping. A program still running at the deadline is killed
  // below, and exit_code stays at -1.
  while (open && std::chrono::steady_clock::now() < end) {
    pollfd fd{pipe_fds[0], POLLIN, 0};
    if (::poll(&fd, 1, 100) > 0) {
      char buffer[4096];
      ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
      if (n > 0) {
        result.standard_error.append(buffer, static_cast<size_t>(n));
      } else {
        open = false;
      }
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return result;
    }
    ::usleep(20000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return result;
}

BackgroundApp::BackgroundApp(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_ = ::fork();
  if (pid_ == 0) exec_app(args, env, null_fd);
  ::close(null_fd);
  // A failed fork counts as already ended, so neither running() nor the destructor waits on or
  // signals a pid of -1.
  ended_ = pid_ < 0;
}

BackgroundApp::~BackgroundApp() {
  if (ended_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

bool BackgroundApp::running() {
  int status = 0;
  if (!ended_ && ::waitpid(pid_, &status, WNOHANG) == pid_) ended_ = true;
  return !ended_;
}

}  // namespace velloran::testing
