// The loopback servers of the client tests, with certificates from the test
// root that the test relay also uses.
#include "net/support/loopback_server.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "test_relay/test_ca.h"

namespace velloran::testing {
namespace {

// Builds the test certificates on the first call and keeps them for the rest of the program. The
// pointer is never deleted, so the reference returned stays valid until the process ends. If
// making them fails, the throw leaves the static uninitialised, and the next call tries again.
const test_relay::TestCertificates& certificates() {
  static const test_relay::TestCertificates* certs = [] {
    auto made = test_relay::make_test_certificates();
    if (!made) throw std::runtime_error("cannot make test certificates: " + made.error());
    return new test_relay::TestCertificates(std::move(*made));
  }();
  return *certs;
}

std::string lower(std::string text) {
  // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values,
  // which it does not accept.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

LoopbackServer::LoopbackServer(bool https) : https_(https) {
  if (https) {
    const auto& certs = certificates();
    server_ = std::make_unique<httplib::SSLServer>(certs.server_cert.get(), certs.server_key.get());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // Recorded once the route has read the body, before the answer goes out.
  server_->set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    ReceivedRequest received{request.method, request.target, {}, request.body};
    // Header names are lower-cased so ReceivedRequest::header finds them whatever case the client
    // sent. The multimap keeps every copy of a repeated header.
    for (const auto& [name, value] : request.headers) received.headers.emplace(lower(name), value);
    // This handler runs on the server thread while tests call received() from their own, so both
    // sides take mutex_.
    std::lock_guard lock(mutex_);
    received_.push_back(std::move(received));
  });
}

LoopbackServer::~LoopbackServer() {
  // stop() makes listen_after_bind return on the server thread, so the join below can finish.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void LoopbackServer::start() {
  // Any port lets the system pick a free one. A non-positive result means binding failed.
  int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("cannot bind a loopback port");
  port_ = static_cast<uint16_t>(port);
  // Serving runs on its own thread. The wait after it returns only once is_running() is true, so a
  // test's first request does not race the listener.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LoopbackServer::origin() const {
  return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<ReceivedRequest> LoopbackServer::received() {
  std::lock_guard lock(mutex_);
  // A copy is returned so the caller can read it while more requests are still being recorded.
  return received_;
}

const std::string& test_root_pem() { return certificates().ca_pem; }

const std::string& test_root_file() {
  static const std::string path = [] {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array. The folder
    // and file are made once per program and are not removed.
    char dir_template[] = "/tmp/velloran-relay-net-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) throw std::runtime_error("cannot make a temporary folder");
    std::string file = std::string(dir) + "/test-root.pem";
    std::ofstream(file, std::ios::binary) << test_root_pem();
    return file;
  }();
  return path;
}

EnvReader env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

HttpClientOptions test_client_options(std::chrono::milliseconds timeout) {
  HttpClientOptions options;
  options.total_timeout = timeout;
  // The reader knows only this one variable, so proxy variables in the real environment are never
  // seen by the client.
  options.env = env_of({{"VELLORAN_TEST_EXTRA_ROOT", test_root_file()}});
  return options;
}

}  // namespace velloran::testing
