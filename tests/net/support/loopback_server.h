// An HTTP or HTTPS server on 127.0.0.1 for the client tests, serving in the
// background and recording what it receives.
#pragma once

#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <httplib.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"

namespace velloran::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;

  std::optional<std::string> header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
};

class LoopbackServer {
 public:
  // A plain HTTP server, or an HTTPS one with a certificate of the test root.
  explicit LoopbackServer(bool https);
  ~LoopbackServer();

  httplib::Server& routes() { return *server_; }
  // Binds and starts serving; call after the routes are set.
  void start();

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" or "https://...".
  std::string origin() const;
  std::vector<ReceivedRequest> received();

 private:
  std::unique_ptr<httplib::Server> server_;
  bool https_;
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<ReceivedRequest> received_;
};

// The PEM text of the test root that signs the HTTPS servers' certificates.
const std::string& test_root_pem();

// A file holding test_root_pem(), made once per test program.
const std::string& test_root_file();

// An environment reader over a fixed table; nothing else is visible.
EnvReader env_of(std::map<std::string, std::string> values);

// Client options for tests: the test root trusted, no proxy variables, and
// the given total time limit.
HttpClientOptions test_client_options(std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace velloran::testing
