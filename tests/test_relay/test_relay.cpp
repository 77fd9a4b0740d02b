/*
 * Runs an HTTP or HTTPS server on loopback that records every request and answers it from, in
 * order, a per-route queue of scripted responses, a per-route handler or the built-in customer
 * model. start normalizes the prefix, makes certificates when HTTPS is asked for, routes every
 * path of each registered method to Impl::serve and waits until the listen thread runs. serve
 * sends /__relay/ control paths aside, maps the path under the prefix to an endpoint, appends the
 * request to the log under the shared mutex and wakes waiters, then sends the chosen response,
 * which may be delayed, cut off or flooding. The destructor stops the server before joining the
 * listener.
 */
#include "test_relay/test_relay.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <strings.h>
#include <thread>

#include <httplib.h>

#include "test_relay/customer_model.h"
#include "test_relay/relay_script.h"
#include "test_relay/test_ca.h"

namespace velloran::test_relay {

// Header names compare without regard to case, and the first match wins when a name repeats.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
      return value;
  }
  return std::nullopt;
}

ScriptedResponse ScriptedResponse::json(int status, const Json& body) {
  ScriptedResponse out;
  out.status = status;
  out.body = write_json(body);
  return out;
}

ScriptedResponse ScriptedResponse::text(int status, std::string body, std::string content_type) {
  ScriptedResponse out;
  out.status = status;
  out.body = std::move(body);
  out.content_type = std::move(content_type);
  return out;
}

ScriptedResponse ScriptedResponse::flooding(Flood flood, uint64_t bytes) {
  ScriptedResponse out;
  out.flood = flood;
  out.flood_bytes = bytes;
  return out;
}

namespace {

// One block of filler, sent again and again.
const std::string& filler() {
  // Built once, on first use, and never freed, so the providers below can keep a reference to it
  // after set_flood returns.
  static const std::string block(64 * 1024, 'x');
  return block;
}

// Sets up `res` to send the flood that `answer` names. Each writer stops when
// the client goes away (a write fails).
void set_flood(const ScriptedResponse& answer, httplib::Response& res) {
  using Flood = ScriptedResponse::Flood;
  const std::string& block = filler();
  switch (answer.flood) {
    case Flood::kNone:
      return;
    case Flood::kLongBody:
      // Announces flood_bytes as the length. httplib keeps asking for more until that many bytes
      // have gone, so the offset is not needed: every piece of filler is the same.
      res.set_content_provider(
          answer.flood_bytes, answer.content_type,
          [&block](size_t offset, size_t length, httplib::DataSink& sink) {
            (void)offset;
            return sink.write(block.data(), std::min(length, block.size()));
          });
      return;
    case Flood::kEndlessChunks:
      // Never signals completion, so chunks keep coming until a write fails.
      res.set_chunked_content_provider(answer.content_type, [&block](size_t, httplib::DataSink& sink) {
        return sink.write(block.data(), block.size());
      });
      return;
    case Flood::kEndlessHead: {
      // A client reads what follows an interim 100 head as the next head, so
      // this body is, to the client, a head that never ends.
      res.status = 100;
      auto lines = std::make_shared<std::string>("HTTP/1.1 200 OK\r\n");
      while (lines->size() < block.size()) *lines += "X-Flood: " + std::string(54, 'y') + "\r\n";
      res.set_content_provider(
          std::numeric_limits<int64_t>::max(), "text/plain",
          [lines](size_t offset, size_t, httplib::DataSink& sink) {
            // The status line goes once; header lines follow without end.
            if (offset == 0) return sink.write(lines->data(), lines->size());
            // Skips the 17-byte status line, so later writes repeat only the header lines.
            size_t first_header = lines->find("\r\n") + 2;
            return sink.write(lines->data() + first_header, lines->size() - first_header);
          });
      return;
    }
  }
}

}  // namespace

struct TestRelay::Impl {
  TestRelayOptions options;
  std::unique_ptr<httplib::Server> server;
  std::thread listener;
  int port = 0;
  std::string ca_pem;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  CustomerModel model;
  TestRelay* owner = nullptr;

  // Guards queued, handlers and log; the customer model has its own lock.
  mutable std::mutex mutex;
  mutable std::condition_variable recorded;
  // Each route, keyed by method and endpoint, answers from the front of its queue first, oldest
  // scripted first.
  std::map<std::pair<std::string, std::string>, std::deque<ScriptedResponse>> queued;
  // A handler stored with an empty endpoint catches every endpoint of its method that has no exact
  // handler.
  std::map<std::pair<std::string, std::string>, Handler> handlers;
  std::vector<RecordedRequest> log;

  // The response for a recorded request: queue, then handler, then model.
  ScriptedResponse choose(const RecordedRequest& request) {
    Handler handler;
    {
      std::lock_guard lock(mutex);
      auto key = std::make_pair(request.method, request.endpoint);
      auto queue = queued.find(key);
      // A route scripted with times 2 answers its first two requests from the queue; the third
      // falls through to a handler or the model.
      if (queue != queued.end() && !queue->second.empty()) {
        ScriptedResponse next = std::move(queue->second.front());
        queue->second.pop_front();
        return next;
      }
      auto found = handlers.find(key);
      if (found == handlers.end()) found = handlers.find({request.method, ""});
      if (found != handlers.end()) handler = found->second;
    }
    // The handler is copied out and called after the lock is released, so a handler that calls
    // script, handle or requests on the relay does not deadlock on this non-recursive mutex.
    if (handler) return handler(request);
    return model.answer(request);
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    // Control requests return before anything is recorded, so they never show up in the log, in
    // count or in wait_for_requests.
    if (req.path.rfind("/__relay/", 0) == 0) return control(req, res);

    RecordedRequest request;
    request.method = req.method;
    request.target = req.target;
    auto question = req.target.find('?');
    if (question != std::string::npos) request.query = req.target.substr(question + 1);
    std::string path = req.path;
    std::string mount = "/" + options.prefix;
    // With prefix "relay/", the path "/relay/api/v1/keys" gives the endpoint "api/v1/keys".
    if (path.rfind(mount, 0) == 0) {
      request.endpoint = path.substr(mount.size());
    } else {
      // A path outside the prefix, such as "/x", becomes "!outside-prefix/x" and is still logged.
      request.endpoint = "!outside-prefix" + path;  // matches no endpoint
    }
    for (const auto& [name, value] : req.headers) {
      // httplib adds these for its own bookkeeping; they were not sent.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT")
        continue;
      request.headers.emplace_back(name, value);
    }
    request.body = req.body;
    request.tls = options.https;
    // Recording happens before the answer is chosen, so a waiter sees the request even while its
    // answer is delayed or held by a handler.
    request.at = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(mutex);
      log.push_back(request);
    }
    // Waiters are notified after the lock is released, so they do not wake straight into a held
    // mutex.
    recorded.notify_all();

    ScriptedResponse answer = choose(request);
    // The sleep holds one pool thread, which is why the pool is made large.
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    if (answer.flood != ScriptedResponse::Flood::kNone) {
      set_flood(answer, res);
    } else if (answer.cut_off_after) {
      // For a 100-byte body cut off after 10, the announced length stays 100 but only 10 bytes go
      // out before the connection closes.
      size_t keep = std::min(*answer.cut_off_after, answer.body.size());
      auto body = std::make_shared<std::string>(std::move(answer.body));
      res.set_content_provider(
          body->size(), answer.content_type,
          [body, keep](size_t offset, size_t length, httplib::DataSink& sink) {
            if (offset >= keep) return false;  // closes the connection mid-body
            sink.write(body->data() + offset, std::min(length, keep - offset));
            return true;
          });
    } else if (answer.content_type.empty()) {
      // With no content type the body is assigned directly, so no Content-Type header is added for
      // it.
      res.body = std::move(answer.body);
    } else {
      res.set_content(answer.body, answer.content_type);
    }
  }

  void control(const httplib::Request& req, httplib::Response& res);
};

// Implemented beside the script reader, which it shares.
void serve_control(TestRelay& relay, TestRelay::Impl& impl, const std::string& method,
                   const std::string& path, const std::string& body, int& status,
                   std::string& out);

void TestRelay::Impl::control(const httplib::Request& req, httplib::Response& res) {
  // Any control path or method serve_control does not recognize keeps this 404 and an empty body;
  // GET /__relay/script, for one, gets 404.
  int status = 404;
  std::string out;
  serve_control(*owner, *this, req.method, req.path, req.body, status, out);
  res.status = status;
  res.set_content(out, "application/json");
}

TestRelay::TestRelay(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TestRelay::~TestRelay() {
  // The server must stop first: listen_after_bind only returns after stop, so joining first would
  // block forever.
  if (impl_->server) impl_->server->stop();
  if (impl_->listener.joinable()) impl_->listener.join();
}

Result<std::unique_ptr<TestRelay>> TestRelay::start(TestRelayOptions options) {
  auto impl = std::make_unique<Impl>();
  // Normalizes the prefix: "/relay" and "relay" both become "relay/", "/" becomes empty, and an
  // empty prefix stays empty.
  if (!options.prefix.empty() && options.prefix.back() != '/') options.prefix += '/';
  if (!options.prefix.empty() && options.prefix.front() == '/') options.prefix.erase(0, 1);
  impl->options = options;
  if (options.https) {
    auto certs = make_test_certificates();
    if (!certs.ok()) return fail(certs.error());
    // Only the PEM text of the root is kept; the server is built from the certificate and key
    // objects.
    impl->ca_pem = certs->ca_pem;
    impl->server = std::make_unique<httplib::SSLServer>(certs->server_cert.get(),
                                                        certs->server_key.get());
  } else {
    impl->server = std::make_unique<httplib::Server>();
  }
  if (!impl->server->is_valid()) return fail("test relay: the server could not be set up");

  // Tests hold many requests at once (a barrier of twenty calls, say), so the
  // pool must not be the small default.
  impl->server->new_task_queue = [] { return new httplib::ThreadPool(64); };
  impl->server->set_tcp_nodelay(true);
  // A single kept-alive connection is closed after 100 requests.
  impl->server->set_keep_alive_max_count(100);

  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<TestRelay> relay(new TestRelay(std::move(impl)));
  Impl* state = relay->impl_.get();
  // The handlers keep a raw pointer to Impl. That is sound only while the relay lives, and the
  // destructor stops the server before Impl goes away.
  state->owner = relay.get();
  httplib::Server::Handler handler = [state](const httplib::Request& req,
                                             httplib::Response& res) { state->serve(req, res); };
  state->server->Get(".*", handler);
  state->server->Post(".*", handler);
  state->server->Put(".*", handler);
  state->server->Patch(".*", handler);
  state->server->Delete(".*", handler);
  state->server->Options(".*", handler);

  std::string host = options.ipv6 ? "::1" : "127.0.0.1";
  if (options.ipv6) state->server->set_address_family(AF_INET6);
  if (options.port != 0) {
    if (!state->server->bind_to_port(host, options.port))
      return fail("test relay: cannot listen on " + host + ":" + std::to_string(options.port));
    state->port = options.port;
  } else {
    // Port 0 asks for any free port; the one picked is stored so base_url and port report it.
    state->port = state->server->bind_to_any_port(host);
    if (state->port <= 0) return fail("test relay: cannot listen on " + host);
  }
  state->listener = std::thread([state] { state->server->listen_after_bind(); });
  while (!state->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return relay;
}

std::string TestRelay::base_url() const {
  std::string host = impl_->options.ipv6 ? "[::1]" : "127.0.0.1";
  return std::string(impl_->options.https ? "https://" : "http://") + host + ":" +
         std::to_string(impl_->port) + "/" + impl_->options.prefix;
}

uint16_t TestRelay::port() const { return static_cast<uint16_t>(impl_->port); }

// Stays empty unless the relay was started with HTTPS.
const std::string& TestRelay::ca_pem() const { return impl_->ca_pem; }

void TestRelay::script(std::string method, std::string endpoint, ScriptedResponse response,
                       int times) {
  std::lock_guard lock(impl_->mutex);
  auto& queue = impl_->queued[{std::move(method), std::move(endpoint)}];
  // The response is copied once for each time and put behind anything already queued for the
  // route, so repeated script calls add up instead of replacing.
  for (int i = 0; i < times; ++i) queue.push_back(response);
}

void TestRelay::handle(std::string method, std::string endpoint, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  // A second handler for the same method and endpoint replaces the first.
  impl_->handlers[{std::move(method), std::move(endpoint)}] = std::move(handler);
}

void TestRelay::reset() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->queued.clear();
    impl_->handlers.clear();
    impl_->log.clear();
  }
  // The model is reset after the relay's lock is released; it takes its own lock. The start time
  // is kept, so at_ms still counts from when the relay started.
  impl_->model.reset();
}

CustomerModel& TestRelay::model() { return impl_->model; }

std::vector<RecordedRequest> TestRelay::requests() const {
  std::lock_guard lock(impl_->mutex);
  // Returns a copy, so the caller can read it while new requests keep arriving.
  return impl_->log;
}

int TestRelay::count(std::string_view method, std::string_view endpoint) const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int>(std::count_if(impl_->log.begin(), impl_->log.end(), [&](const auto& r) {
    // The endpoint must match exactly, prefix already removed; requests outside the prefix carry a
    // marker and never match a real endpoint.
    return r.method == method && r.endpoint == endpoint;
  }));
}

bool TestRelay::wait_for_requests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // The predicate form returns at once if n requests are already logged and survives spurious
  // wakeups; false means the timeout passed first.
  return impl_->recorded.wait_for(lock, timeout, [&] { return impl_->log.size() >= n; });
}

// The control endpoints (see relay_script.h).
void serve_control(TestRelay& relay, TestRelay::Impl& impl, const std::string& method,
                   const std::string& path, const std::string& body, int& status,
                   std::string& out) {
  if (method == "POST" && path == "/__relay/script") {
    Status applied = apply_script_text(relay, body);
    status = applied.ok() ? 200 : 400;
    // A bad script gets 400 with {"error": message} naming the first wrong member; anything
    // applied before it stays applied.
    out = applied.ok() ? R"({"ok":true})" : write_json(Json{{"error", applied.error()}});
  } else if (method == "POST" && path == "/__relay/reset") {
    relay.reset();
    status = 200;
    out = R"({"ok":true})";
  } else if (method == "GET" && path == "/__relay/requests") {
    status = 200;
    out = write_json(requests_to_json(relay.requests(), impl.started));
  }
}

}  // namespace velloran::test_relay
