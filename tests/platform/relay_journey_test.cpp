// The whole program against the HTTPS test relay on loopback: the real window
// driven through WebDriver signs a stored account in again with its card code,
// loads the workspace from the relay, keeps the session in the real keyring
// only, and points Codex at the relay with a verified official backup.
//
// The page takes the relay address for a sign-in from the stored account
// record (the re-login dialog), so the test stores a record for an account on
// the test relay whose credential is missing, as after a reinstall.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/json.h"
#include "platform/secret/secret_service_store.h"
#include "platform/support/webdriver_client.h"
#include "relay/session_store.h"
#include "shell/support/temp_dir.h"
#include "test_relay/customer_model.h"
#include "test_relay/test_relay.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr milliseconds kUiWait{20000};
constexpr const char* kAccountId = "0b7e3c52-4d1a-4c4e-9a55-2f0c6d1e8a41";
constexpr const char* kDeviceId = "5f2d9a10-8c3b-4e7f-b1a6-73c0e4d29b58";
constexpr const char* kCardCode = "E2E-CARD-7Q4M-K2XR";
constexpr const char* kOfficialConfig = "model = \"gpt-5\"\n";
constexpr const char* kOfficialAuth = R"({"OPENAI_API_KEY":null,"auth_mode":"chatgpt"})";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Every regular file under `root` that holds `needle`.
std::vector<fs::path> files_holding(const fs::path& root, const std::string& needle) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file(ec)) continue;
    if (read_file(it->path()).find(needle) != std::string::npos) found.push_back(it->path());
  }
  return found;
}

std::string joined(const std::vector<fs::path>& paths) {
  std::string out;
  for (const auto& p : paths) out += p.string() + " ";
  return out;
}

class RelayJourneyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = testing::missing_window_services()) FAIL() << *missing;
#if !VELLORAN_TEST_BUILD
    GTEST_SKIP() << "needs a test build (VELLORAN_TEST_BUILD) to trust the test relay's root";
#endif
    test_relay::TestRelayOptions options;
    options.https = true;
    auto started = test_relay::TestRelay::start(options);
    ASSERT_TRUE(started.ok()) << started.error();
    relay_ = std::move(started.value());
    // A key that no other text in the temporary folder could hold by chance.
    test_relay::CustomerAccount account = relay_->model().account();
    account.api_key = "sk-e2e-5c81d7f3a0b94e26";
    relay_->model().set_account(account);

    home_ = dir_.path() / "home";
    data_ = dir_.path() / "data";
    codex_ = dir_.path() / "codex";
    fs::create_directories(home_);
    root_file_ = dir_.path() / "relay-root.pem";
    write_file(root_file_, relay_->ca_pem());
    write_file(codex_ / "config.toml", kOfficialConfig);
    write_file(codex_ / "auth.json", kOfficialAuth);
    // Codex keeps its auth.json owner-only; the apply must not widen that.
    fs::permissions(codex_ / "auth.json", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    seed_page_store();
  }

  // One account record on the test relay, its device id, and the tour marked
  // done so that its layer does not sit over the window.
  void seed_page_store() {
    std::string base = relay_->base_url();
    while (!base.empty() && base.back() == '/') base.pop_back();
    relay_base_ = base;
    Json record{{"id", kAccountId},
                {"activationId", kAccountId},
                {"name", "客户账号"},
                {"plan", "已激活"},
                {"status", "可用"},
                {"relayUrl", base + "/v1"},
                {"expiresAt", nullptr},
                {"usage", {{"quota", 0}, {"used", 0}, {"hasQuota", false}, {"unit", "USD"}, {"updatedAt", ""}}},
                {"details", Json::array()},
                {"trace", {{"ip", "--"}, {"location", "--"}, {"tls", "TLS"}}}};
    Json store{{"accounts", Json::array({record})},
               {"device-id", kDeviceId},
               {"product-tour", {{"completedVersion", 1}, {"seenStepIds", Json::array()}}}};
    fs::path folder = data_ / "com.vantiro.customer";
    write_file(folder / "customer-session.json", store.dump());
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  }

  std::map<std::string, std::string> program_env() const {
    return testing::isolated_program_env(home_.string(), data_.string(), codex_.string(), root_file_.string());
  }

  // Clicks the element once it is shown and can take the click, and again
  // while `done` (a script) is not yet true: answers arriving meanwhile may
  // move the element away from where the click landed.
  void click(const std::string& css, const std::string& done = "") {
    auto end = std::chrono::steady_clock::now() + kUiWait;
    Json clicked;
    do {
      std::optional<std::string> element = driver_.find(css, kUiWait);
      ASSERT_TRUE(element) << "never shown: " << css;
      clicked = driver_.click(*element);
      if (clicked.is_null() && (done.empty() || driver_.wait_for(done, milliseconds(1000)))) return;
      std::this_thread::sleep_for(milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    FAIL() << css << ": " << clicked.dump();
  }

  testing::TempDir dir_;
  std::unique_ptr<test_relay::TestRelay> relay_;
  fs::path home_, data_, codex_, root_file_;
  std::string relay_base_;
  testing::WebDriverClient driver_;
};

TEST_F(RelayJourneyTest, SignInLoadsTheWorkspaceKeepsTheSessionInTheKeyringAndAppliesCodex) {
  std::optional<std::string> started = driver_.start(VELLORAN_APP_BINARY, program_env());
  ASSERT_FALSE(started) << *started;

  // The home page of a stored account, then the workspace; the stored account
  // has no credential yet, so nothing reaches the relay.
  ASSERT_NO_FATAL_FAILURE(click("button.open-workspace", "return !!document.querySelector('main.workspace');"));
  ASSERT_NO_FATAL_FAILURE(click("button.my-account-toggle",
                                "return document.querySelector('button.my-account-toggle')"
                                ".getAttribute('aria-expanded') === 'true';"));
  ASSERT_NO_FATAL_FAILURE(click("button.relogin-button", "return !!document.querySelector('section.access-modal');"));

  // Sign in again with the card code alone.
  std::optional<std::string> tab = driver_.find_xpath(
      "//section[contains(@class,'access-modal')]//nav//button[normalize-space()='原卡密重新登录']", kUiWait);
  ASSERT_TRUE(tab);
  ASSERT_TRUE(driver_.click(*tab).is_null());
  std::optional<std::string> card = driver_.find_xpath(
      "//section[contains(@class,'access-modal')]//label[contains(normalize-space(),'卡密')]//input", kUiWait);
  ASSERT_TRUE(card);
  ASSERT_TRUE(driver_.type(*card, kCardCode).is_null());
  ASSERT_NO_FATAL_FAILURE(click("section.access-modal button[type=submit]"));

  // The dialog closes and the workspace loads again, this time from the relay.
  ASSERT_TRUE(driver_.wait_for("return document.querySelector('section.access-modal') === null;", kUiWait))
      << driver_.execute("const e = document.querySelector('section.access-modal .form-error');"
                         "return e ? e.textContent : '';")
             .dump();
  ASSERT_TRUE(relay_->wait_for_requests(6, kUiWait)) << relay_->requests().size() << " requests";
  std::optional<Json> facts = driver_.wait_for(
      "const d = document.querySelector('dl.account-facts');"
      "return d && d.textContent.includes('customer@qq.com') ? d.textContent : '';",
      kUiWait);
  ASSERT_TRUE(facts) << "the profile from the relay was never shown";
  EXPECT_NE(facts->get<std::string>().find("customer"), std::string::npos);
  EXPECT_NE(facts->get<std::string>().find("1001"), std::string::npos);
  std::optional<Json> remaining = driver_.wait_for(
      "const h = document.querySelector('section.usage-summary h1');"
      "return h && h.textContent.includes('12.5') ? h.textContent : '';",
      kUiWait);
  EXPECT_TRUE(remaining) << "the usage from the relay was never shown";

  // What the relay received: the activation, then the workspace's account calls
  // with the issued access token (the usage with the API key), all over TLS.
  test_relay::CustomerAccount account = relay_->model().account();
  std::vector<test_relay::RecordedRequest> requests = relay_->requests();
  ASSERT_GE(requests.size(), 6u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].endpoint, "api/v1/customer/activate");
  Result<Json> activation = parse_json(requests[0].body);
  ASSERT_TRUE(activation.ok()) << requests[0].body;
  EXPECT_EQ((*activation)["code"], kCardCode);
  EXPECT_EQ((*activation)["device_id"], kDeviceId);
  EXPECT_FALSE(requests[0].header("Authorization").has_value());

  struct Expected {
    const char* method;
    const char* endpoint;
    std::string bearer;
  };
  const Expected expected[] = {
      {"GET", "api/v1/customer/me", account.access_token},
      {"GET", "v1/usage", account.api_key},
      {"GET", "api/notifications", account.access_token},
      {"GET", "api/v1/keys", account.access_token},
      {"GET", "api/v1/customer/groups", account.access_token},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(std::string(e.method) + " " + e.endpoint);
    auto match = std::find_if(requests.begin() + 1, requests.end(), [&](const test_relay::RecordedRequest& r) {
      return r.method == e.method && r.endpoint == e.endpoint;
    });
    ASSERT_NE(match, requests.end());
    EXPECT_EQ(match->header("Authorization").value_or(""), "Bearer " + e.bearer);
  }
  for (const auto& r : requests) EXPECT_TRUE(r.tls) << r.endpoint;

  // The session is in the keyring, under the account id, for the relay's address.
  SecretServiceStore keyring;
  SessionStore sessions(keyring);
  Result<CustomerSession> session = sessions.load_customer_session(kAccountId);
  ASSERT_TRUE(session.ok()) << session.error();
  EXPECT_EQ(session->base_url, relay_base_);
  EXPECT_EQ(session->access_token, account.access_token);
  EXPECT_EQ(session->refresh_token, account.refresh_token);
  EXPECT_EQ(session->api_key, account.api_key);

  // ... and in no file: not the tokens, the key or the card code.
  for (const std::string& secret : {account.access_token, account.refresh_token, account.api_key,
                                    std::string(kCardCode)}) {
    EXPECT_EQ(files_holding(dir_.path(), secret), std::vector<fs::path>{}) << joined(files_holding(dir_.path(), secret));
  }

  // Apply the Codex configuration through its confirmation dialog.
  ASSERT_TRUE(driver_.wait_for("const b = document.querySelector('button.codex-apply'); return !!b && !b.disabled;",
                               kUiWait))
      << "the apply button never became usable";
  ASSERT_NO_FATAL_FAILURE(click("button.codex-apply"));
  ASSERT_NO_FATAL_FAILURE(click("button.modal-confirm"));
  std::optional<Json> applied = driver_.wait_for(
      "const ok = document.querySelector('.codex-actions .form-success');"
      "const bad = document.querySelector('.codex-actions .form-error');"
      "return ok ? 'ok' : (bad ? 'error: ' + bad.textContent : '');",
      kUiWait);
  ASSERT_TRUE(applied) << "the apply never finished";
  ASSERT_EQ(*applied, "ok");

  // Codex now sends its requests to the relay with the API key.
  std::string config = read_file(codex_ / "config.toml");
  EXPECT_NE(config.find("model_provider = \"vantiro\""), std::string::npos) << config;
  EXPECT_NE(config.find("base_url = \"" + relay_base_ + "/v1\""), std::string::npos) << config;
  Result<Json> auth = parse_json(read_file(codex_ / "auth.json"));
  ASSERT_TRUE(auth.ok());
  EXPECT_EQ((*auth)["OPENAI_API_KEY"], account.api_key);
  EXPECT_EQ((*auth)["auth_mode"], "apikey");
  EXPECT_EQ(mode_of(codex_ / "auth.json"), 0600u);

  // The official files are kept, owner-only, exactly as they were.
  fs::path backup = data_ / "com.vantiro.customer" / "codex-official-backup";
  EXPECT_EQ(mode_of(backup), 0700u);
  EXPECT_EQ(read_file(backup / "config.toml"), kOfficialConfig);
  EXPECT_EQ(read_file(backup / "auth.json"), kOfficialAuth);
  for (const char* name : {"config.toml", "auth.json", "manifest.json"}) {
    EXPECT_EQ(mode_of(backup / name), 0600u) << name;
  }

  // The API key is now in Codex's auth.json and nowhere else; the tokens
  // still in no file.
  EXPECT_EQ(files_holding(dir_.path(), account.api_key), std::vector<fs::path>{codex_ / "auth.json"});
  for (const std::string& secret : {account.access_token, account.refresh_token}) {
    EXPECT_EQ(files_holding(dir_.path(), secret), std::vector<fs::path>{}) << joined(files_holding(dir_.path(), secret));
  }
}

}  // namespace
}  // namespace velloran
