// Endpoint joining, the URL setters and the host forms the client relies on.
#include <gtest/gtest.h>

#include "net/url.h"

namespace velloran {
namespace {

// A nullopt expectation means join_endpoint_url rejects the base. The cases show the rules. ASCII
// and Unicode whitespace around the base is trimmed. A trailing slash keeps the last path segment,
// while without one that segment is replaced, so "/relay" plus "api/..." gives "/api/...". The
// base's query and fragment are dropped. Port 443 on https is removed. Any scheme other than http
// or https, a missing scheme or host, and a port above 65535 all fail.
TEST(JoinEndpointUrl, FollowsTheRelativeReferenceRules) {
  struct Case {
    const char* base;
    const char* path;
    std::optional<std::string> expected;
  } cases[] = {
      {"https://relay.test", "api/v1/customer/groups", "https://relay.test/api/v1/customer/groups"},
      {"  https://relay.test/ \t", "api/v1/x", "https://relay.test/api/v1/x"},
      {"\u3000https://relay.test\u00a0", "api/v1/x", "https://relay.test/api/v1/x"},
      {"HTTPS://Relay.TEST", "api/v1/x", "https://relay.test/api/v1/x"},
      {"http://relay.test:8080/relay/", "api/v1/customer/me", "http://relay.test:8080/relay/api/v1/customer/me"},
      {"http://relay.test:8080/relay", "api/v1/customer/me", "http://relay.test:8080/api/v1/customer/me"},
      {"https://relay.test/base/?q=1#frag", "api/v1/x", "https://relay.test/base/api/v1/x"},
      {"https://relay.test/", "api/v1/keys?page=2", "https://relay.test/api/v1/keys?page=2"},
      {"https://user:pw@relay.test:444/", "api/v1/x", "https://user:pw@relay.test:444/api/v1/x"},
      {"https://relay.test:443/", "api/v1/x", "https://relay.test/api/v1/x"},
      {"https://[::1]:9/", "api/v1/x", "https://[::1]:9/api/v1/x"},
      {"ftp://relay.test/", "api/v1/x", std::nullopt},
      {"ws://relay.test/", "api/v1/x", std::nullopt},
      {"wss://relay.test/", "api/v1/x", std::nullopt},
      {"file:///relay/", "api/v1/x", std::nullopt},
      {"mailto:relay@test", "api/v1/x", std::nullopt},
      {"", "api/v1/x", std::nullopt},
      {"   ", "api/v1/x", std::nullopt},
      {"relay.test/api", "api/v1/x", std::nullopt},
      {"http://", "api/v1/x", std::nullopt},
      {"https://relay.test:99999/", "api/v1/x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(join_endpoint_url(c.base, c.path), c.expected);
  }
}

TEST(JoinEndpointUrl, ActivationUrlIsTheActivateEndpoint) {
  for (const char* base : {"https://relay.test", "http://relay.test:81/relay/", " HTTPS://relay.test/x?y#z ",
                           "ftp://relay.test", ""}) {
    SCOPED_TRACE(base);
    // Bases that fail are included too, so both calls must give nullopt together.
    EXPECT_EQ(activation_url(base), join_endpoint_url(base, "api/v1/customer/activate"));
  }
  EXPECT_EQ(activation_url("https://relay.test/relay/"), "https://relay.test/relay/api/v1/customer/activate");
}

TEST(UrlHosts, SerialisesHostsInTheirStandardForm) {
  struct Case {
    const char* input;
    std::optional<std::string> host;
  } cases[] = {
      {"http://EXAMPLE.com/", "example.com"},
      {"http://0x7f.1/", "127.0.0.1"},
      {"http://203.0.113.7:8080/", "203.0.113.7"},
      {"http://3405803783/", "203.0.113.7"},
      {"http://[0:0:0:0:0:0:0:1]/", "[::1]"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "[2001:db8::1:0:0:1]"},
      {"http://[::ffff:192.0.2.1]/", "[::ffff:c000:201]"},
      {"http://b\u00fccher.example/", "xn--bcher-kva.example"},
      {"http://\uff27\uff4f.example/", "go.example"},
      {"http://1.2.3.4.5/", std::nullopt},
      {"http://256.0.0.1/", std::nullopt},
      {"http://[::1/", std::nullopt},
      {"http://a b/", std::nullopt},
      {"http://xn--/", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse_url(c.input);
    if (!c.host) {
      EXPECT_FALSE(url.has_value());
      continue;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->host, c.host);
  }
}

TEST(UrlPorts, EndAt65535) {
  struct Case {
    const char* input;
    // The outer optional says whether the input parses; the inner one is the port the URL stores.
    std::optional<std::optional<uint16_t>> port;  // none: does not parse
  } cases[] = {
      {"http://f:0/", uint16_t{0}},
      {"http://f:65535/", uint16_t{65535}},
      {"http://f:0065535/", uint16_t{65535}},
      {"http://f:65536/", std::nullopt},
      {"http://f:65537/", std::nullopt},
      {"http://f:99999/", std::nullopt},
      {"http://f:4294967296/", std::nullopt},
      {"http://f:4294967377/", std::nullopt},  // 81 past 2^32
      {"http://f:0080/", std::optional<uint16_t>{}},  // the default port
      {"foo://f:65536/", std::nullopt},
  };
  // Leading zeros are ignored. A number past 2^32 must still fail instead of wrapping, and
  // 4294967377 would wrap to 81. The default port parses to none. The 65535 limit also holds for a
  // non-special scheme.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse_url(c.input);
    ASSERT_EQ(url.has_value(), c.port.has_value());
    // Values are compared only after parsing, since the ASSERT above has already matched the two
    // has_value results.
    if (url) EXPECT_EQ(url->port, *c.port);
  }
}

TEST(UrlSetters, ChangeOnlyWhatTheRulesAllow) {
  auto url = parse_url("http://user:pw@203.0.113.7:8080/base/?q#f");
  ASSERT_TRUE(url);
  EXPECT_TRUE(set_url_scheme(*url, "https"));
  // The host setter lower-cases the name. Clearing the port, query and fragment leaves only the
  // user info and path.
  EXPECT_TRUE(set_url_host(*url, "API.Example.com"));
  EXPECT_TRUE(set_url_port(*url, std::nullopt));
  url->query.reset();
  url->fragment.reset();
  EXPECT_EQ(url->href(), "https://user:pw@api.example.com/base/");

  // A port equal to the new scheme's default is dropped with the scheme change.
  auto with_port = parse_url("http://h.test:443/");
  ASSERT_TRUE(with_port);
  EXPECT_TRUE(set_url_scheme(*with_port, "https"));
  EXPECT_EQ(with_port->href(), "https://h.test/");

  auto opaque = parse_url("foo://203.0.113.7/x");
  ASSERT_TRUE(opaque);
  // A non-special URL cannot be switched to a special scheme, but its host can still be changed.
  EXPECT_FALSE(set_url_scheme(*opaque, "https"));  // non-special to special
  EXPECT_TRUE(set_url_host(*opaque, "api.example.com"));
  EXPECT_EQ(opaque->href(), "foo://api.example.com/x");

  auto mail = parse_url("mailto:a@b");
  ASSERT_TRUE(mail);
  // mailto has no host, so neither a host nor a port can be set on it.
  EXPECT_FALSE(set_url_host(*mail, "x"));
  EXPECT_FALSE(set_url_port(*mail, 1));

  auto http = parse_url("http://h.test/");
  ASSERT_TRUE(http);
  // A scheme must start with a letter. An empty host, or one holding a port or a space, is
  // refused.
  EXPECT_FALSE(set_url_scheme(*http, "1abc"));
  EXPECT_FALSE(set_url_host(*http, ""));
  EXPECT_FALSE(set_url_host(*http, "a:1"));
  EXPECT_FALSE(set_url_host(*http, "a b"));
  EXPECT_TRUE(set_url_port(*http, 8080));
  EXPECT_EQ(http->href(), "http://h.test:8080/");
  // Setting port 80 on http stores it as the default, so it disappears from href.
  EXPECT_TRUE(set_url_port(*http, 80));
  EXPECT_EQ(http->href(), "http://h.test/");
}

}  // namespace
}  // namespace velloran
