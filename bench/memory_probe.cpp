// Peak resident memory of one customer command against a relay that floods
// it, beside the same command answered normally. Each call runs in a fresh
// child process (this program again, with "--call"), so its peak is its own;
// the test relay stays in the parent. The target: every flooded call's peak
// at most 64 MiB above the normal call's. Prints the figures and exits
// non-zero when a target is missed or a call does not end as expected.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "probe_account.h"
#include "customer/api_key_commands.h"
#include "relay/memory_credential_store.h"
#include "relay/session_store.h"
#include "test_relay/test_relay.h"

extern char** environ;

namespace velloran::bench {
namespace {

using test_relay::ScriptedResponse;
using Flood = ScriptedResponse::Flood;

constexpr const char* kGroups = "api/v1/customer/groups";
constexpr long kAllowedKiB = 64 * 1024;

// The child: one get_customer_groups call for a session at `base_url`. Exits
// 0 when the result is a success (`expect_success`) or a network error.
int call(const char* base_url, bool expect_success) {
  MemoryCredentialStore credentials;
  SessionStore sessions(credentials);
  if (!bench::save_probe_session(sessions, base_url)) return 2;
  AccountServices services = bench::probe_services(sessions);
  std::string result = get_customer_groups(services, {"probe-1"});
  bool success = result.find(R"("success":true)") != std::string::npos;
  bool network_error = result.find(R"("reason":"NETWORK_ERROR")") != std::string::npos;
  return (expect_success ? success : network_error) ? 0 : 1;
}

// Runs this program with "--call" and gives the child's peak resident KiB,
// or -1 when it could not run or ended otherwise than expected.
long peak_of_call(const std::string& base_url, bool expect_success) {
  std::vector<std::string> args = {"/proc/self/exe", "--call", base_url, expect_success ? "success" : "failure"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

int drive() {
  auto started = test_relay::TestRelay::start({});
  if (!started.ok()) {
    std::fprintf(stderr, "cannot start the test relay: %s\n", started.error().c_str());
    return 2;
  }
  auto relay = std::move(started.value());
  // The normal answer, whatever the token.
  relay->handle("GET", kGroups, [](const test_relay::RecordedRequest&) {
    Json groups = Json::array();
    for (int id = 1; id <= 8; ++id) {
      groups.push_back(Json{{"id", id}, {"name", "group " + std::to_string(id)}, {"description", "probe"},
                            {"platform", "openai"}, {"rate_multiplier", 1}});
    }
    return ScriptedResponse::json(200, Json{{"code", 0}, {"data", groups}});
  });

  long normal = peak_of_call(relay->base_url(), true);
  if (normal < 0) {
    std::fprintf(stderr, "the normal call failed\n");
    return 1;
  }
  std::printf("%-28s %10s %14s %10s\n", "call", "peak MiB", "over normal", "goal");
  std::printf("%-28s %10.1f %14s %10s\n", "normal answer", normal / 1024.0, "-", "-");

  struct Case {
    const char* name;
    ScriptedResponse response;
  };
  const Case cases[] = {
      {"1 GiB body", ScriptedResponse::flooding(Flood::kLongBody, uint64_t{1} << 30)},
      {"endless chunked body", ScriptedResponse::flooding(Flood::kEndlessChunks)},
      {"endless head", ScriptedResponse::flooding(Flood::kEndlessHead)},
  };
  int status = 0;
  for (const Case& c : cases) {
    relay->script("GET", kGroups, c.response);
    long peak = peak_of_call(relay->base_url(), false);
    if (peak < 0) {
      std::printf("%-28s did not end as a network error\n", c.name);
      status = 1;
      continue;
    }
    long over = peak - normal;
    bool met = over <= kAllowedKiB;
    std::printf("%-28s %10.1f %+14.1f %10s %s\n", c.name, peak / 1024.0, over / 1024.0, "<= 64.0",
                met ? "met" : "MISSED");
    if (!met) status = 1;
  }
  return status;
}

}  // namespace
}  // namespace velloran::bench

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--call") == 0) {
    return velloran::bench::call(argv[2], std::strcmp(argv[3], "success") == 0);
  }
  return velloran::bench::drive();
}
