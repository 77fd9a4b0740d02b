// What the tests of activation, sign-in, verification e-mails and session
// deletion stand on: a test relay on loopback over HTTPS (its root trusted
// through the test build's extra-root seam), an in-memory credential store
// with the real session store over it, and clients that ignore the machine's
// proxy settings.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "customer/account_services.h"
#include "relay/customer_session.h"
#include "net/http_client.h"
#include "relay/memory_credential_store.h"
#include "relay/session_store.h"
#include "test_relay/customer_model.h"
#include "test_relay/test_relay.h"

namespace velloran {

// The environment as the client sees it: empty but for the extra root, so no
// proxy is used whatever the machine sets.
inline std::unique_ptr<HttpClient> build_test_client(std::string root_path, std::chrono::milliseconds timeout) {
  HttpClientOptions options;
  options.total_timeout = timeout;
  options.env = [root_path](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "VELLORAN_TEST_EXTRA_ROOT" && !root_path.empty()) return root_path;
    return std::nullopt;
  };
  return build_http_client(options);
}

class SessionCommandsTest : public ::testing::Test {
 protected:
  static constexpr const char* kAccount = "acct-1";

  void SetUp() override {
#if !VELLORAN_TEST_BUILD
    GTEST_SKIP() << "needs a test build (VELLORAN_TEST_BUILD) to trust the test relay's root";
#endif
    auto started = test_relay::TestRelay::start({.https = true, .prefix = "relay/"});
    ASSERT_TRUE(started.ok()) << started.error();
    relay = std::move(started.value());

    char folder_template[] = "/tmp/velloran-customer-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    folder = folder_template;
    root_path = (folder / "root.pem").string();
    std::ofstream(root_path) << relay->ca_pem();
  }

  void TearDown() override {
    relay.reset();
    if (!folder.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  }

  // Clients with the commands' usual limit that trust the relay's root.
  AccountServices services() {
    return AccountServices{sessions, [path = root_path] { return build_test_client(path, kHttpTotalTimeout); }};
  }

  // The session the model's account matches, at `base_url` (the relay's by default).
  CustomerSession relay_session(std::optional<std::string> base_url = std::nullopt) {
    test_relay::CustomerAccount account = relay->model().account();
    CustomerSession session;
    session.base_url = base_url.value_or(relay->base_url());
    session.access_token = account.access_token;
    session.refresh_token = account.refresh_token;
    session.api_key = account.api_key;
    session.expires_in = 3600;
    session.expires_at = "2030-01-01T00:00:00Z";
    return session;
  }

  void store_session(std::string_view account_id, const CustomerSession& session) {
    Status saved = sessions.save_customer_session(account_id, session);
    ASSERT_TRUE(saved.ok()) << saved.error();
  }

  std::optional<CustomerSession> stored_session(std::string_view account_id = kAccount) {
    auto loaded = sessions.load_customer_session(account_id);
    if (!loaded.ok()) return std::nullopt;
    return loaded.value();
  }

  // Puts raw text as the secret of `account_id`, bypassing the session checks.
  void store_raw_secret(std::string_view account_id, std::string_view text) {
    auto entry = sessions.session_entry(account_id);
    ASSERT_TRUE(entry.ok());
    credentials.put(entry->target_name(), encode_utf16le(text).value());
  }

  void remove_session(std::string_view account_id) {
    auto entry = sessions.session_entry(account_id);
    if (entry.ok()) credentials.remove(*entry);
  }

  std::unique_ptr<test_relay::TestRelay> relay;
  std::filesystem::path folder;
  std::string root_path;
  MemoryCredentialStore credentials;
  SessionStore sessions{credentials};
};

}  // namespace velloran
