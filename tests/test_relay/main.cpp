// velloran-test-relay: the test relay as a program on a loopback port, for page
// and end-to-end tests that run outside the C++ test programs.
//
//   velloran-test-relay [--port N] [--https] [--ca-out FILE] [--prefix PATH]
//                       [--script FILE] [--ipv6]
//
// Prints one JSON line {"base_url":..,"port":..} once it listens, then serves
// until SIGINT or SIGTERM. With --https the root that signs its certificate is
// written to --ca-out (required then). Scripting: see relay_script.h.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "test_relay/relay_script.h"
#include "test_relay/test_relay.h"

using velloran::Json;
using velloran::write_json;
namespace relay = velloran::test_relay;

namespace {

int usage(const char* why) {
  std::fprintf(stderr,
               "velloran-test-relay: %s\nusage: velloran-test-relay [--port N] [--https --ca-out FILE] "
               "[--prefix PATH] [--script FILE] [--ipv6]\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  relay::TestRelayOptions options;
  std::string script_path, ca_out;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--https") {
      options.https = true;
    } else if (arg == "--ipv6") {
      options.ipv6 = true;
    } else if (arg == "--port") {
      const char* v = next();
      if (!v) return usage("--port needs a number");
      char* end = nullptr;
      long port = std::strtol(v, &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return usage("--port needs 0 to 65535");
      options.port = static_cast<uint16_t>(port);
    } else if (arg == "--prefix") {
      const char* v = next();
      if (!v) return usage("--prefix needs a path");
      options.prefix = v;
    } else if (arg == "--script") {
      const char* v = next();
      if (!v) return usage("--script needs a file");
      script_path = v;
    } else if (arg == "--ca-out") {
      const char* v = next();
      if (!v) return usage("--ca-out needs a file");
      ca_out = v;
    } else {
      return usage(("unknown argument " + arg).c_str());
    }
  }
  if (options.https && ca_out.empty()) return usage("--https needs --ca-out");

  // Signals are taken by sigwait below, so the server threads must not get them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto started = relay::TestRelay::start(options);
  if (!started.ok()) {
    std::fprintf(stderr, "velloran-test-relay: %s\n", started.error().c_str());
    return 1;
  }
  relay::TestRelay& server = **started;

  if (!script_path.empty()) {
    std::ifstream in(script_path, std::ios::binary);
    if (!in) return usage(("cannot read " + script_path).c_str());
    std::stringstream text;
    text << in.rdbuf();
    velloran::Status applied = relay::apply_script_text(server, text.str());
    if (!applied.ok()) {
      std::fprintf(stderr, "velloran-test-relay: %s\n", applied.error().c_str());
      return 1;
    }
  }
  if (options.https) {
    std::ofstream out(ca_out, std::ios::binary | std::ios::trunc);
    out << server.ca_pem();
    if (!out.flush()) {
      std::fprintf(stderr, "velloran-test-relay: cannot write %s\n", ca_out.c_str());
      return 1;
    }
  }

  std::cout << write_json(Json{{"base_url", server.base_url()}, {"port", server.port()}}) << std::endl;

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  return 0;
}
