// Start-up benchmark: the time from starting a process to the paint of the
// home page's heading, for the program (a test build, which prints the paint
// time when asked) and for a bare WebKitGTK window showing the same built page
// from files, both read by the same probe. The two are started in turn, one at a time, each in
// the same fresh home folder; the medians are compared and the program may
// take at most 1.15 times as long as the bare window.
// Needs a display (bench/startup_bench.sh runs it under Xvfb).
// Usage: startup_bench PROGRAM BARE_WINDOW PAGE_FOLDER
//   VELLORAN_BENCH_RUNS: measured runs of each (default 11), after one warm-up each.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/result.h"

extern char** environ;

namespace velloran::bench {
namespace {

namespace fs = std::filesystem;

constexpr double kLimit = 1.15;
constexpr int kDefaultRuns = 11;
constexpr int kWarmUpRuns = 1;
constexpr int kRunTimeoutMs = 60000;
// Lets the web processes of the last run wind down before the next starts.
constexpr int kPauseBetweenRunsMs = 300;

double wall_clock_ms() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double monotonic_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void sleep_ms(int ms) {
  timespec pause{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

Result<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Status write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) return fail("cannot write " + path.string());
  return {};
}

// The built page refers to its files from the root of its origin; a copy of it
// that refers to them beside index.html can be opened as a file.
Result<fs::path> copy_page_for_files(const fs::path& dist, const fs::path& into) {
  std::error_code ec;
  fs::copy(dist, into, fs::copy_options::recursive, ec);
  if (ec) return fail("cannot copy the page from " + dist.string() + ": " + ec.message());
  fs::path index = into / "index.html";
  Result<std::string> html = read_file(index);
  if (!html) return fail(html.error());
  std::string text = std::move(*html);
  for (const char* quote : {"\"", "'"}) {
    std::string from = std::string(quote) + "/assets/";
    std::string to = std::string(quote) + "assets/";
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  if (Status written = write_file(index, text); !written.ok()) return fail(written.error());
  return index;
}

struct Child {
  std::string name;
  std::vector<std::string> argv;
};

// The environment of every run: the same fresh home and data folders for
// both programs, and the program's request to report its heading's paint.
std::vector<std::string> child_environment(const fs::path& home) {
  std::map<std::string, std::string> vars;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    size_t eq = text.find('=');
    if (eq != std::string::npos) vars[text.substr(0, eq)] = text.substr(eq + 1);
  }
  vars["HOME"] = home.string();
  vars["XDG_DATA_HOME"] = (home / ".local/share").string();
  vars["XDG_CONFIG_HOME"] = (home / ".config").string();
  vars["XDG_CACHE_HOME"] = (home / ".cache").string();
  vars.insert_or_assign("VELLORAN_TEST_REPORT_HEADING_PAINT", std::string("1"));
  std::vector<std::string> out;
  for (const auto& [key, value] : vars) out.push_back(key + "=" + value);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

std::string tail(const std::string& text, size_t size) {
  return text.size() <= size ? text : "…" + text.substr(text.size() - size);
}

// Starts `child`, reads its report and waits for it to end. Returns the
// milliseconds from just before the start to the heading paint it reported.
Result<double> time_one_start(Child& child, std::vector<std::string>& env, const fs::path& log) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args = pointers(child.argv);
  std::vector<char*> vars = pointers(env);

  pid_t pid = 0;
  double started = wall_clock_ms();
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), vars.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return fail("cannot start " + child.argv[0] + ": " + std::strerror(rc));
  }

  std::string report;
  double deadline = monotonic_ms() + kRunTimeoutMs;
  bool timed_out = false;
  for (;;) {
    int left = static_cast<int>(deadline - monotonic_ms());
    if (left <= 0) {
      timed_out = true;
      break;
    }
    pollfd wait_for{out[0], POLLIN, 0};
    int ready = poll(&wait_for, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[512];
    ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    report.append(buffer, static_cast<size_t>(got));
    // The web processes may hold the pipe open a little longer: one line is all.
    if (report.find('\n') != std::string::npos) break;
  }
  close(out[0]);
  if (timed_out) kill(pid, SIGKILL);
  int wait_status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &wait_status, timed_out ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
    if (done == 0 && monotonic_ms() >= deadline) {
      timed_out = true;
      kill(pid, SIGKILL);
    } else if (done == 0) {
      sleep_ms(10);
    }
  }

  std::string why;
  if (timed_out) {
    why = std::to_string(kRunTimeoutMs / 1000);
    why.insert(0, "did not report and end within ").append(" s");
  } else if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) {
    why = WIFEXITED(wait_status) ? "exit code " + std::to_string(WEXITSTATUS(wait_status)) : "ended by a signal";
  }
  double painted = 0;
  size_t at = report.find("heading-paint ");
  if (why.empty() &&
      (at == std::string::npos || std::sscanf(report.c_str() + at, "heading-paint %lf", &painted) != 1)) {
    why = "no heading paint reported (the program must be a test build)";
  }
  if (why.empty() && painted < started) why = "the reported heading paint comes before the start";
  if (!why.empty()) {
    Result<std::string> errors = read_file(log);
    return fail(child.name + ": " + why + (errors && !errors->empty() ? "\n" + tail(*errors, 2000) : ""));
  }
  return painted - started;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int runs_from_environment() {
  const char* text = std::getenv("VELLORAN_BENCH_RUNS");
  if (text == nullptr) return kDefaultRuns;
  char* end = nullptr;
  long runs = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && runs >= 1 && runs <= 1000 ? static_cast<int>(runs) : kDefaultRuns;
}

int run(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: startup_bench PROGRAM BARE_WINDOW PAGE_FOLDER\n", stderr);
    return 2;
  }
  std::error_code ec;
  fs::path program = fs::absolute(argv[1], ec);
  fs::path bare = fs::absolute(argv[2], ec);
  fs::path dist = fs::absolute(argv[3], ec);
  if (!fs::exists(dist / "index.html", ec)) {
    std::fprintf(stderr, "startup_bench: no built page in %s (run npm run build in ui/)\n", dist.c_str());
    return 1;
  }

  char pattern[] = "/tmp/velloran-startup-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::fprintf(stderr, "startup_bench: cannot make a scratch folder: %s\n", std::strerror(errno));
    return 1;
  }
  fs::path scratch = pattern;
  fs::path home = scratch / "home";
  fs::create_directories(home, ec);
  Result<fs::path> page = copy_page_for_files(dist, scratch / "page");
  if (!page) {
    std::fprintf(stderr, "startup_bench: %s\n", page.error().c_str());
    fs::remove_all(scratch, ec);
    return 1;
  }

  std::vector<std::string> env = child_environment(home);
  Child children[2] = {{"bare WebKitGTK window", {bare.string(), page->string()}},
                       {"velloran", {program.string()}}};
  std::vector<double> times[2];
  int runs = runs_from_environment();
  std::string failure;
  // Alternating, and each pair in the other order than the last, so that
  // drift in the machine's load falls on both alike.
  for (int round = 0; round < kWarmUpRuns + runs && failure.empty(); ++round) {
    for (int k = 0; k < 2 && failure.empty(); ++k) {
      int which = (round + k) % 2;
      Result<double> took = time_one_start(children[which], env, scratch / "stderr.log");
      if (!took) {
        failure = took.error();
        break;
      }
      if (round >= kWarmUpRuns) times[which].push_back(*took);
      sleep_ms(kPauseBetweenRunsMs);
    }
  }
  fs::remove_all(scratch, ec);
  if (!failure.empty()) {
    std::fprintf(stderr, "startup_bench: %s\n", failure.c_str());
    return 1;
  }

  double bare_ms = median(times[0]);
  double app_ms = median(times[1]);
  double ratio = app_ms / bare_ms;
  bool met = ratio <= kLimit;
  std::printf("start-up to the home page's heading painted, median of %d runs each\n", runs);
  for (int which = 0; which < 2; ++which) {
    auto [low, high] = std::minmax_element(times[which].begin(), times[which].end());
    std::printf("  %-24s %9.1f ms   (%.1f … %.1f)\n", children[which].name.c_str(), median(times[which]), *low, *high);
  }
  std::printf("  %-24s %9.3f      limit %.2f  %s\n", "ratio", ratio, kLimit, met ? "met" : "MISSED");
  return met ? 0 : 1;
}

}  // namespace
}  // namespace velloran::bench

int main(int argc, char** argv) { return velloran::bench::run(argc, argv); }
