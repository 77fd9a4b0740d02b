// The libcurl client against real HTTP and HTTPS servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/http_client.h"
#include "net/support/loopback_server.h"
#include "net/support/raw_answer_server.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::env_of;
using testing::LoopbackServer;
using testing::RawAnswerServer;
using testing::test_client_options;

// Builds a client from the test options with the given total timeout; EXPECT_TRUE only records a
// failure and still returns, so a null result is then dereferenced by the caller's perform.
std::unique_ptr<HttpClient> client(std::chrono::milliseconds timeout = 5s) {
  auto made = build_http_client(test_client_options(timeout));
  EXPECT_TRUE(made != nullptr);
  return made;
}

// Each call builds its own client, so no two requests in a test share one; the method is left as
// HttpRequest's default, which the GET routes below accept.
HttpExchange get(const std::string& url, std::vector<HttpHeader> headers = {}) {
  HttpRequest request;
  request.url = url;
  request.headers = std::move(headers);
  return client()->perform(request);
}

TEST(HttpClientLimits, AreFifteenSecondsAndThreeForTheSignOut) {
  // Pins the constants, so changing either one fails here first.
  EXPECT_EQ(kHttpTotalTimeout, 15000ms);
  EXPECT_EQ(kSignOutTimeout, 3000ms);
  // A default-constructed HttpClientOptions already carries the 15-second total, so callers that
  // set nothing get it.
  EXPECT_EQ(HttpClientOptions{}.total_timeout, kHttpTotalTimeout);
}

TEST(HttpClientTrust, ReachesTheTestServerOnlyThroughTheTestRoot) {
  LoopbackServer server(true);
  server.routes().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
  server.start();

  // Goes through test_client_options, the only difference from the refused request below.
  auto trusted = get(server.origin() + "/ok");
  EXPECT_TRUE(trusted.complete) << trusted.error;
  EXPECT_EQ(trusted.status, 200);
  EXPECT_EQ(trusted.body, "fine");

  // Without the extra root the embedded set alone does not know the server.
  HttpClientOptions options;
  // An empty environment sets no VELLORAN_TEST_EXTRA_ROOT; everything else stays at the default
  // options.
  options.env = env_of({});
  // Braced as method, url, headers and body; std::nullopt sends no body.
  auto untrusted = build_http_client(options)->perform({"GET", server.origin() + "/ok", {}, std::nullopt});
  EXPECT_FALSE(untrusted.head_received);
  EXPECT_FALSE(untrusted.complete);
  // The count of 1 is the trusted request alone: the refused handshake never reached the route
  // handler.
  EXPECT_EQ(server.received().size(), 1u);
}

// The server's certificate names 127.0.0.1, ::1 and localhost, and its chain
// is trusted. The IPv4-mapped address [::ffff:127.0.0.1] reaches the same
// server but is none of those names: only the host check refuses it.
TEST(HttpClientTrust, RefusesACertificateThatDoesNotNameTheHostReached) {
  LoopbackServer plain(false);
  LoopbackServer secure(true);
  // The same route on a plain and a TLS server lets the plain request prove the mapped address
  // routes, so the HTTPS refusal can only come from the name check.
  for (LoopbackServer* server : {&plain, &secure}) {
    server->routes().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
    server->start();
  }
  // The brackets hold the IPv6 literal; the trailing colon is ready for the port appended below.
  const std::string mapped_host = "[::ffff:127.0.0.1]:";

  auto reached = get("http://" + mapped_host + std::to_string(plain.port()) + "/ok");
  EXPECT_TRUE(reached.complete) << reached.error;
  // Through origin() the name matches, which shows the chain itself is trusted.
  auto named = get(secure.origin() + "/ok");
  EXPECT_TRUE(named.complete) << named.error;

  auto mapped = get("https://" + mapped_host + std::to_string(secure.port()) + "/ok");
  EXPECT_FALSE(mapped.head_received);
  EXPECT_FALSE(mapped.complete);
  // Only the named request was recorded; the mapped one failed in the handshake.
  EXPECT_EQ(secure.received().size(), 1u);
}

TEST(HttpClientTrust, AnExtraRootThatIsNoCertificateBuildsNoClient) {
  HttpClientOptions options;
  options.env = env_of({{"VELLORAN_TEST_EXTRA_ROOT", "/nonexistent/root.pem"}});
  // An extra-root path that loads no certificate makes the build return nullptr, so callers must
  // check the result before use.
  EXPECT_EQ(build_http_client(options), nullptr);
}

TEST(HttpClientBodies, SendJsonWithItsTypeAndNoExpectHeader) {
  LoopbackServer server(true);
  // Echoing the request body lets each case compare what went out with what came back.
  auto echo = [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "application/json"); };
  server.routes().Post("/echo", echo);
  server.routes().Put("/echo", echo);
  server.start();

  // 5000 'r' characters plus the JSON wrapper, so the third case checks the no-Expect rule on a
  // body of several kilobytes, not only on tiny ones.
  const std::string large = "{\"refresh_token\":\"" + std::string(5000, 'r') + "\"}";
  struct Case {
    const char* method;
    std::string body;
  } cases[] = {{"POST", "{\"email\":\"a@qq.com\"}"}, {"PUT", "{\"group_id\":7}"}, {"POST", large}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    auto exchange = client()->perform({c.method, server.origin() + "/echo", {}, c.body});
    ASSERT_TRUE(exchange.complete) << exchange.error;
    EXPECT_EQ(exchange.body, c.body);
    // back() is the latest recorded request, which is this case's, since the cases run one at a
    // time.
    auto received = server.received().back();
    EXPECT_EQ(received.method, c.method);
    EXPECT_EQ(received.header("content-type"), "application/json");
    // No Expect header at all, so the client never waits for a 100 Continue before sending the
    // body.
    EXPECT_EQ(received.header("expect"), std::nullopt);
    EXPECT_EQ(received.body, c.body);
  }
}

TEST(HttpClientBodies, AboveTheBoundAreNoResponseAtAll) {
  LoopbackServer server(false);
  // Static so the capture-less lambdas can reach it; one 64 KiB block is reused for every write.
  static const std::string block(64 * 1024, 'b');
  server.routes().Get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    // The path number becomes the Content-Length, and httplib calls the provider until that many
    // bytes are written, at most one block per call.
    res.set_content_provider(std::stoull(req.matches[1]), "text/plain",
                             [](size_t, size_t length, httplib::DataSink& sink) {
                               return sink.write(block.data(), std::min(length, block.size()));
                             });
  });
  server.routes().Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    size_t total = std::stoull(req.matches[1]);
    // Chunked, so no length arrives in advance and the client can only find the overrun while
    // reading.
    res.set_chunked_content_provider("text/plain", [total](size_t offset, httplib::DataSink& sink) {
      if (offset >= total) {
        sink.done();
        return true;
      }
      return sink.write(block.data(), std::min(total - offset, block.size()));
    });
  });
  server.start();

  for (const char* kind : {"/sized/", "/chunked/"}) {
    // Exactly at the bound and one byte past it: 16777216 bytes must pass, 16777217 must fail, for
    // both kinds of response.
    for (size_t size : {kMaxResponseBodyBytes, kMaxResponseBodyBytes + 1}) {
      SCOPED_TRACE(kind + std::to_string(size));
      auto exchange = get(server.origin() + kind + std::to_string(size));
      if (size <= kMaxResponseBodyBytes) {
        EXPECT_TRUE(exchange.complete) << exchange.error;
        EXPECT_EQ(exchange.body.size(), size);
      } else {
        // Over the bound even the head that did arrive is dropped: no status, headers or body are
        // kept.
        EXPECT_FALSE(exchange.head_received);
        EXPECT_FALSE(exchange.complete);
        EXPECT_TRUE(exchange.headers.empty());
        EXPECT_TRUE(exchange.body.empty());
      }
    }
  }
  // 16 * 1024 * 1024 = 16777216 bytes, the 16 MiB the loop above relies on.
  EXPECT_EQ(kMaxResponseBodyBytes, size_t{16} * 1024 * 1024);
}

TEST(HttpClientHeaders, AreThoseOfTheFinalResponseAsSent) {
  LoopbackServer server(false);
  server.routes().Get("/first", [](const httplib::Request&, httplib::Response& res) {
    // The redirect carries its own Retry-After, which must not leak into the final result.
    res.set_header("Retry-After", "99");
    res.set_redirect("/final", 302);
  });
  server.routes().Get("/final", [](const httplib::Request&, httplib::Response& res) {
    res.status = 429;
    // Two Retry-After lines that differ only in name case; the first has a trailing space.
    res.set_header("Retry-After", "5 ");
    res.set_header("retry-after", "7");
    res.set_content("{}", "application/json");
  });
  server.start();

  auto exchange = get(server.origin() + "/first");
  ASSERT_TRUE(exchange.complete) << exchange.error;
  EXPECT_EQ(exchange.status, 429);
  // The lookup ignores name case, and the expected value keeps the trailing space, so values are
  // not trimmed.
  EXPECT_EQ(exchange.first_header("RETRY-AFTER"), "5 ");
  int retry_after_headers = 0;
  // Counts any header holding the 302's value; zero shows no header of the redirect survives.
  for (const auto& header : exchange.headers) retry_after_headers += header.value == "99";
  EXPECT_EQ(retry_after_headers, 0);
}

// An interim (1xx) head is no answer of its own: a transfer that ends or
// breaks before the final head is the same failure as no answer at all, and
// a head that follows is the one kept.
TEST(HttpClientInterimHeads, FollowedByABrokenTransferAreNoResponse) {
  // A 103 whose Link header must never reach the result, checked in each case below.
  const std::string early_hints = "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n";
  struct Case {
    const char* name;
    std::string answer;
    bool head_received;
    bool complete;
    uint16_t status;
  } cases[] = {
      {"100, then the end", "HTTP/1.1 100 Continue\r\n\r\n", false, false, 0},
      {"103 with a header, then the end", early_hints, false, false, 0},
      {"two interim heads, then the end", "HTTP/1.1 102 Processing\r\n\r\n" + early_hints, false, false, 0},
      {"100, then a status line cut short", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 20", false, false, 0},
      {"100, then no HTTP", "HTTP/1.1 100 Continue\r\n\r\nnot http\r\n\r\n", false, false, 0},
      // No upgrade was asked for: what follows a 101 is no response either.
      {"101, then bytes", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n{\"success\":true}", false, false, 0},
      {"103, then a body cut short",
       early_hints + "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, false, 200},
      {"100, then a whole answer", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       true, true, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server per case, built from that case's bytes, so one answer cannot carry over into
    // the next.
    RawAnswerServer server(c.answer);
    auto exchange = get(server.origin() + "/");
    EXPECT_EQ(exchange.head_received, c.head_received) << exchange.error;
    EXPECT_EQ(exchange.complete, c.complete);
    EXPECT_EQ(exchange.status, c.status);
    // Link appears only in interim heads, so this checks that no interim header is ever kept.
    EXPECT_EQ(exchange.first_header("Link"), std::nullopt);
    // Without a final head the exchange must hold nothing at all, not even headers from an interim
    // head.
    if (!c.head_received) {
      EXPECT_TRUE(exchange.headers.empty());
      EXPECT_TRUE(exchange.body.empty());
    }
    // Only the last case completes, and its two-byte body is "ok".
    if (c.complete) EXPECT_EQ(exchange.body, "ok");
  }
}

TEST(HttpClientRedirects, FollowsTenButNotEleven) {
  LoopbackServer server(true);
  // /hop/n redirects to /hop/n-1, with 307 on odd n and 301 on even n, until /hop/0 answers;
  // /hop/10 therefore takes ten hops and /hop/11 eleven.
  server.routes().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    int left = std::stoi(req.matches[1]);
    if (left == 0) {
      res.set_content("arrived", "text/plain");
    } else {
      res.set_redirect("/hop/" + std::to_string(left - 1), left % 2 ? 307 : 301);
    }
  });
  server.start();

  auto ten = get(server.origin() + "/hop/10");
  EXPECT_TRUE(ten.complete) << ten.error;
  EXPECT_EQ(ten.body, "arrived");

  auto eleven = get(server.origin() + "/hop/11");
  // Past the limit the result is no answer at all, not the last 3xx received.
  EXPECT_FALSE(eleven.head_received);
  EXPECT_FALSE(eleven.complete);
  EXPECT_TRUE(eleven.body.empty());
}

TEST(HttpClientRedirects, NeverLeaveHttpsForHttp) {
  LoopbackServer plain(false);
  plain.routes().Post("/steal", [](const httplib::Request&, httplib::Response& res) { res.set_content("got it", "text/plain"); });
  plain.start();
  LoopbackServer secure(true);
  // Captures plain by reference to get its port; a 307 keeps method and body, so following it
  // would post the password over plain HTTP.
  secure.routes().Post("/login", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.origin() + "/steal", 307);
  });
  secure.routes().Post("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/login2", 308); });
  secure.routes().Post("/login2", [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "text/plain"); });
  secure.start();

  auto downgraded = client()->perform({"POST", secure.origin() + "/login", {}, "{\"password\":\"secret\"}"});
  EXPECT_FALSE(downgraded.head_received);
  // An empty log on the plain server proves the body never left over HTTP.
  EXPECT_TRUE(plain.received().empty());

  // A 308 to a path on the same HTTPS origin is followed, and the echoed body shows it was resent
  // unchanged.
  auto kept = client()->perform({"POST", secure.origin() + "/moved", {}, "{\"password\":\"secret\"}"});
  EXPECT_TRUE(kept.complete) << kept.error;
  EXPECT_EQ(kept.body, "{\"password\":\"secret\"}");
}

TEST(HttpClientRedirects, DropTheAuthorizationHeaderForAnotherHost) {
  LoopbackServer server(false);
  // Captured by reference and set only after start(), since the port is known from then on;
  // requests come after that, so the handler sees the real value.
  uint16_t port = 0;
  server.routes().Get("/same", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/end", 302); });
  server.routes().Get("/other", [&](const httplib::Request&, httplib::Response& res) {
    // The same server under another host name, so the header is dropped by host name, not by
    // address or port.
    res.set_redirect("http://localhost:" + std::to_string(port) + "/end", 302);
  });
  server.routes().Get("/end", [](const httplib::Request&, httplib::Response& res) { res.set_content("end", "text/plain"); });
  server.start();
  port = server.port();

  std::vector<HttpHeader> bearer = {{"Authorization", "Bearer token-1"}};
  ASSERT_TRUE(get(server.origin() + "/same", bearer).complete);
  EXPECT_EQ(server.received().back().header("authorization"), "Bearer token-1");
  auto other = get(server.origin() + "/other", bearer);
  ASSERT_TRUE(other.complete) << other.error;
  // The latest request is the one to /end after the hop, and it carries no Authorization.
  EXPECT_EQ(server.received().back().header("authorization"), std::nullopt);
}

TEST(HttpClientHeaders, WithControlCharactersAreNeverSent) {
  LoopbackServer server(false);
  server.routes().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
  server.start();

  // CR, LF, NUL, other C0 controls and DEL in values, plus a name with a space and an empty name.
  const HttpHeader refused[] = {
      {"Authorization", "Bearer a\r\nX-Injected: 1"},
      {"Authorization", "Bearer a\nb"},
      {"Authorization", "Bearer a\rb"},
      {"Authorization", std::string("Bearer a\0b", 10)},
      {"Authorization", "Bearer a\x01" "b"},
      {"Authorization", "Bearer a\x1f"},
      {"Authorization", "Bearer a\x7f"},
      {"Bad Name", "x"},
      {"", "x"},
  };
  for (const auto& header : refused) {
    SCOPED_TRACE(header.name);
    auto exchange = get(server.origin() + "/", {header});
    EXPECT_FALSE(exchange.head_received);
    EXPECT_FALSE(exchange.complete);
  }
  // Not one refused request reached the server, so the check happens before anything is sent.
  EXPECT_TRUE(server.received().empty());
  // A tab and bytes above 0x7F are allowed, and an empty value is still sent.
  EXPECT_TRUE(is_sendable_header_value("Bearer a\tb"));
  EXPECT_TRUE(is_sendable_header_value("Bearer \xe4\xb8\xad ~!"));
  EXPECT_TRUE(get(server.origin() + "/", {{"X-Empty", ""}}).complete);
}

TEST(HttpClientTimeout, CoversTheWaitForTheHeadAndTheBody) {
  LoopbackServer server(false);
  server.routes().Get("/slow-head", [](const httplib::Request&, httplib::Response& res) {
    // The head waits 1.5 s, well past the 300 ms timeout used below.
    std::this_thread::sleep_for(1500ms);
    res.set_content("late", "text/plain");
  });
  server.routes().Get("/slow-body", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      // The first call sends the head and four bytes; the second stalls 1.5 s before ending the
      // body.
      if (offset == 0) {
        sink.write("part", 4);
        return true;
      }
      std::this_thread::sleep_for(1500ms);
      sink.done();
      return true;
    });
  });
  server.start();

  for (const char* path : {"/slow-head", "/slow-body"}) {
    SCOPED_TRACE(path);
    auto started = std::chrono::steady_clock::now();
    auto exchange = client(300ms)->perform({"GET", server.origin() + path, {}, std::nullopt});
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(exchange.complete);
    // Under 1400 ms, below either 1500 ms stall, so the result must come from the client's own
    // timeout, and the timeout also covers the body phase.
    EXPECT_LT(took, 1400ms);
    if (std::string(path) == "/slow-body") {
      // The slow-body head arrived before the timeout, so its 200 is kept even though the exchange
      // is incomplete.
      EXPECT_TRUE(exchange.head_received);
      EXPECT_EQ(exchange.status, 200);
    } else {
      EXPECT_FALSE(exchange.head_received);
    }
  }
}

TEST(ProxySettings, FollowTheEnvironmentRules) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    ProxySettings expected;
  } cases[] = {
      {"nothing set", {}, {"", "", ""}},
      {"all proxy serves both", {{"ALL_PROXY", "http://all:1"}}, {"http://all:1", "http://all:1", ""}},
      {"lower-case all proxy", {{"all_proxy", "socks5h://all:1"}}, {"socks5h://all:1", "socks5h://all:1", ""}},
      {"scheme variables override all",
       {{"ALL_PROXY", "http://all:1"}, {"HTTP_PROXY", "http://h:2"}, {"https_proxy", "http://s:3"}},
       {"http://h:2", "http://s:3", ""}},
      {"upper case first", {{"HTTP_PROXY", "http://upper:1"}, {"http_proxy", "http://lower:1"}}, {"http://upper:1", "", ""}},
      {"lower case when upper is empty", {{"HTTP_PROXY", ""}, {"http_proxy", "http://lower:1"}}, {"http://lower:1", "", ""}},
      {"no scheme means http", {{"HTTPS_PROXY", "proxy.test:3128"}}, {"", "http://proxy.test:3128", ""}},
      {"unparsable counts as unset", {{"HTTPS_PROXY", "http://[bad"}, {"ALL_PROXY", "http://all:1"}},
       {"http://all:1", "http://all:1", ""}},
      {"other schemes count as unset", {{"HTTP_PROXY", "ftp://p:1"}}, {"", "", ""}},
      {"REQUEST_METHOD hides both http names",
       {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://h:1"}, {"http_proxy", "http://h:2"}, {"HTTPS_PROXY", "http://s:1"}},
       {"", "http://s:1", ""}},
      {"REQUEST_METHOD keeps all proxy", {{"REQUEST_METHOD", "POST"}, {"HTTP_PROXY", "http://h:1"}, {"ALL_PROXY", "http://a:1"}},
       {"http://a:1", "http://a:1", ""}},
      {"no proxy either case", {{"no_proxy", "127.0.0.1,.test"}}, {"", "", "127.0.0.1,.test"}},
      {"no proxy upper first", {{"NO_PROXY", "*"}, {"no_proxy", "x"}}, {"", "", "*"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProxySettings settings = proxy_settings_from_env(env_of(c.env));
    EXPECT_EQ(settings.http, c.expected.http);
    EXPECT_EQ(settings.https, c.expected.https);
    EXPECT_EQ(settings.no_proxy, c.expected.no_proxy);
  }
}

TEST(HttpClientProxy, SendsThroughTheProxyUnlessTheHostIsExempt) {
  LoopbackServer proxy(false);
  proxy.routes().Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("via proxy", "text/plain"); });
  proxy.start();
  LoopbackServer origin(false);
  origin.routes().Get("/direct", [](const httplib::Request&, httplib::Response& res) { res.set_content("direct", "text/plain"); });
  origin.start();

  // The env is replaced wholesale, so the extra root is set again beside the proxy variables.
  auto options = test_client_options();
  const std::string root = testing::test_root_file();
  // A proxy value with no scheme; the .invalid host cannot resolve, so only the proxy can answer.
  options.env = env_of({{"VELLORAN_TEST_EXTRA_ROOT", root}, {"http_proxy", "127.0.0.1:" + std::to_string(proxy.port())}});
  auto proxied = build_http_client(options)->perform({"GET", "http://relay.invalid/api/v1/x", {}, std::nullopt});
  ASSERT_TRUE(proxied.complete) << proxied.error;
  EXPECT_EQ(proxied.body, "via proxy");
  // The proxy sees the absolute URL as the request target, the form a request sent through a proxy
  // takes.
  EXPECT_EQ(proxy.received().back().target, "http://relay.invalid/api/v1/x");

  options.env = env_of({{"VELLORAN_TEST_EXTRA_ROOT", root},
                        {"HTTP_PROXY", "http://127.0.0.1:" + std::to_string(proxy.port())},
                        {"NO_PROXY", "127.0.0.1"}});
  auto direct = build_http_client(options)->perform({"GET", origin.origin() + "/direct", {}, std::nullopt});
  ASSERT_TRUE(direct.complete) << direct.error;
  EXPECT_EQ(direct.body, "direct");
  EXPECT_EQ(proxy.received().size(), 1u);
}

}  // namespace
}  // namespace velloran
