// A test relay on loopback, an in-memory credential store with a session store
// over it, and the real HTTP client with no proxy: what the transport tests
// stand on.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "relay/customer_session.h"
#include "net/http_client.h"
#include "relay/memory_credential_store.h"
#include "relay/session_store.h"
#include "net/url.h"
#include "test_relay/customer_model.h"
#include "test_relay/test_relay.h"

namespace velloran {

// The environment as the client sees it in tests: empty, so no proxy is used
// whatever the machine sets.
inline std::optional<std::string> no_environment(const char*) { return std::nullopt; }

inline std::unique_ptr<HttpClient> make_test_client() {
  HttpClientOptions options;
  options.env = no_environment;
  return build_http_client(options);
}

// A client that also trusts the root in the PEM file `root_path`: the test
// build's one extra root. None in other builds.
inline std::unique_ptr<HttpClient> make_test_client_trusting(std::string root_path) {
#if VELLORAN_TEST_BUILD
  HttpClientOptions options;
  options.env = [root_path](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "VELLORAN_TEST_EXTRA_ROOT") return root_path;
    return std::nullopt;
  };
  return build_http_client(options);
#else
  (void)root_path;
  return nullptr;
#endif
}

class RelayFixture : public ::testing::Test {
 protected:
  static constexpr const char* kAccount = "acct-1";

  void SetUp() override {
    auto started = test_relay::TestRelay::start({.https = false, .prefix = "relay/"});
    ASSERT_TRUE(started.ok()) << started.error();
    relay = std::move(started.value());
  }

  std::unique_ptr<HttpClient> make_client() { return make_test_client(); }

  // The session the model's account matches, at the relay's base URL.
  CustomerSession relay_session() {
    test_relay::CustomerAccount account = relay->model().account();
    CustomerSession session;
    session.base_url = relay->base_url();
    session.access_token = account.access_token;
    session.refresh_token = account.refresh_token;
    session.api_key = account.api_key;
    session.expires_in = 3600;
    session.expires_at = "2030-01-01T00:00:00Z";
    return session;
  }

  // Saves `session` for kAccount and returns it.
  CustomerSession store_session(const CustomerSession& session) {
    Status saved = sessions.save_customer_session(kAccount, session);
    EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error());
    return session;
  }

  std::optional<CustomerSession> stored_session() {
    auto loaded = sessions.load_customer_session(kAccount);
    if (!loaded.ok()) return std::nullopt;
    return loaded.value();
  }

  HttpRequest get(const std::string& endpoint) {
    HttpRequest request;
    request.method = "GET";
    request.url = join_endpoint_url(relay->base_url(), endpoint).value_or("");
    return request;
  }

  std::unique_ptr<test_relay::TestRelay> relay;
  MemoryCredentialStore credentials;
  SessionStore sessions{credentials};
};

}  // namespace velloran
