// TestRelay: a relay service on a loopback port for tests, speaking the customer
// API over HTTP or HTTPS (with a root made at start-up).
//
// Every request is answered, in this order, by: the next scripted response for
// its method and endpoint (each is used once), a handler installed for them, or
// the built-in customer model (customer_model.h), which checks bearer tokens,
// renews and rotates them, and answers each endpoint with a success envelope.
// Everything received is recorded so tests can assert on the requests.
//
// Endpoints are named as the client joins them, without the base URL's path:
// "api/v1/customer/groups". The relay may be mounted under a path prefix.
// Control paths for scripting from another process live under "/__relay/"
// (see relay_script.h); they are never recorded.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace velloran::test_relay {

class CustomerModel;

// One request as the relay received it.
struct RecordedRequest {
  std::string method;
  std::string endpoint;  // path below the mount prefix, no leading "/"
  std::string target;    // the request target as sent (path and query)
  std::string query;     // text after "?", empty when none
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;
  bool tls = false;
  std::chrono::steady_clock::time_point at;

  // The first value of `name` (any case), or none.
  std::optional<std::string> header(std::string_view name) const;
};

// What the relay sends back.
struct ScriptedResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  // Extra header lines, sent in this order; a name may repeat.
  std::vector<std::pair<std::string, std::string>> headers;
  // Waits this long before the response head.
  std::chrono::milliseconds delay{0};
  // When set, the head announces the whole body but only this many bytes of
  // it are sent before the connection is closed.
  std::optional<size_t> cut_off_after;

  // A hostile answer, made while it is sent and never held whole: `body`
  // and `cut_off_after` are then not used.
  enum class Flood {
    kNone,
    kLongBody,       // `flood_bytes` of body, announced by Content-Length
    kEndlessChunks,  // a chunked body that never ends
    kEndlessHead,    // a head whose header lines never end
  };
  Flood flood = Flood::kNone;
  uint64_t flood_bytes = 0;

  static ScriptedResponse json(int status, const Json& body);
  static ScriptedResponse text(int status, std::string body,
                               std::string content_type = "text/html; charset=utf-8");
  static ScriptedResponse flooding(Flood flood, uint64_t bytes = 0);
};

using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

struct TestRelayOptions {
  bool https = false;
  std::string prefix;  // mount path such as "relay/", empty for the root
  uint16_t port = 0;   // 0: any free port
  bool ipv6 = false;   // listen on ::1 instead of 127.0.0.1
};

class TestRelay {
 public:
  // Starts listening on loopback and serving in the background.
  static Result<std::unique_ptr<TestRelay>> start(TestRelayOptions options = {});
  ~TestRelay();
  TestRelay(const TestRelay&) = delete;
  TestRelay& operator=(const TestRelay&) = delete;

  // "http://127.0.0.1:PORT/" plus the prefix ("https://" for HTTPS).
  std::string base_url() const;
  uint16_t port() const;
  // The PEM root that signs the HTTPS certificate; empty for plain HTTP.
  const std::string& ca_pem() const;

  // Queues `response` for the next `times` requests of method and endpoint.
  void script(std::string method, std::string endpoint, ScriptedResponse response, int times = 1);
  // Answers every request of method and endpoint with `handler` (after the
  // queued ones). An empty endpoint matches every endpoint of the method.
  void handle(std::string method, std::string endpoint, Handler handler);
  // Drops scripts, handlers and records, and resets the customer model.
  void reset();

  // The built-in customer API: accounts, tokens, default answers.
  CustomerModel& model();

  std::vector<RecordedRequest> requests() const;
  // Requests of method and endpoint so far.
  int count(std::string_view method, std::string_view endpoint) const;
  // Blocks until `n` requests were recorded or `timeout` ran out.
  bool wait_for_requests(size_t n, std::chrono::milliseconds timeout) const;

  struct Impl;

 private:
  explicit TestRelay(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velloran::test_relay
