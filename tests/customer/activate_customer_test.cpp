// activate_customer against the test relay: the local checks and their order,
// the one resend of a locked card code, the relay's answers, the account
// conflicts and what is stored.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "customer/activate_customer.h"
#include "customer/support/session_commands_fixture.h"
#include "relay/session_lock.h"
#include "customer/records/customer_result.h"

namespace velloran {
namespace {

using test_relay::ScriptedResponse;

// The activation endpoint, relative to the relay's base URL.
constexpr const char* kActivate = "api/v1/customer/activate";
constexpr const char* kDeviceId = "device-0123456789abcdef";

// The `data` of a successful activation. `api_key` and `access_token` can be overridden to test
// empty and blank values.
Json credentials_data(std::string api_key = "sk-new", std::string access_token = "access-new") {
  return Json{{"access_token", access_token}, {"refresh_token", "refresh-new"}, {"api_key", api_key},
              {"expires_in", 3600},          {"expires_at", "2031-05-01T00:00:00Z"}};
}

// Wraps the data in a 200 answer with envelope code 0.
ScriptedResponse credentials_answer(Json data = credentials_data()) {
  return ScriptedResponse::json(200, Json{{"code", 0}, {"data", std::move(data)}});
}

// Builds the exact serialized failure. `code` appears only when given, `retryAfter` is a number or
// null, and `expiresAt` is always null. For example, `(409, 409, "REDEEM_CODE_LOCKED", 9)` gives
// `{"success":false,"status":409,"code":409,"reason":"REDEEM_CODE_LOCKED","retryAfter":9,"expiresAt":null}`.
std::string failure_text(int status, std::optional<int64_t> code, const std::string& reason,
                         std::optional<uint64_t> retry_after = std::nullopt) {
  std::string text = R"({"success":false,"status":)" + std::to_string(status);
  if (code) text += R"(,"code":)" + std::to_string(*code);
  text += R"(,"reason":")" + reason + R"(","retryAfter":)";
  text += retry_after ? std::to_string(*retry_after) : "null";
  return text + R"(,"expiresAt":null})";
}

class ActivateCustomer : public SessionCommandsTest {
 protected:
  // A restore by card code alone.
  ActivationRequest request() {
    ActivationRequest out;
    // Read from the live relay, so any request must be built while `relay` still exists.
    out.base_url = relay->base_url();
    out.code = "CARD-0001";
    out.device_id = kDeviceId;
    out.account_id = kAccount;
    return out;
  }

  // A new account: card code, e-mail, verification code and a new password.
  ActivationRequest new_account_request() {
    ActivationRequest out = request();
    out.email = "customer@qq.com";
    out.verify_code = "123456";
    out.password = "correct-horse-1";
    return out;
  }

  std::string activate(const ActivationRequest& r) {
    return serialize_activation_result(activate_customer(services(), r));
  }
};

// Exactly one request is sent, over TLS and without an Authorization header. Its body lists the
// fields with keys in alphabetical order. The stored session and `expiresAt` come from the relay
// model's account, not from this file's credentials_data.
TEST_F(ActivateCustomer, NewAccountIsStoredAndAnswered) {
  std::string answer = activate(new_account_request());
  EXPECT_EQ(answer,
            R"({"success":true,"status":200,"code":0,"reason":null,"retryAfter":null,"expiresAt":"2030-01-01T00:00:00Z"})");

  auto requests = relay->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].tls);
  EXPECT_EQ(requests[0].endpoint, kActivate);
  EXPECT_FALSE(requests[0].header("Authorization"));
  EXPECT_EQ(requests[0].body,
            R"({"code":"CARD-0001","device_id":"device-0123456789abcdef","email":"customer@qq.com","password":"correct-horse-1","verify_code":"123456"})");

  test_relay::CustomerAccount account = relay->model().account();
  CustomerSession expected{relay->base_url(), account.access_token, account.refresh_token, account.api_key,
                           account.expires_in, "2030-01-01T00:00:00Z"};
  EXPECT_EQ(stored_session(), expected);
}

// Fields left unset are sent as JSON null. The card code is sent untrimmed even though the checks
// trim it. Each case must store the relay's API key.
TEST_F(ActivateCustomer, RestoresByCardCodeOrByEmailAndPassword) {
  struct Case {
    const char* name;
    std::function<void(ActivationRequest&)> edit;
    const char* body;
  };
  const Case cases[] = {
      {"card code alone", [](ActivationRequest&) {},
       R"({"code":"CARD-0001","device_id":"device-0123456789abcdef","email":null,"password":null,"verify_code":null})"},
      // A password without a verification code gets no strength check.
      {"bound e-mail", [](ActivationRequest& r) { r.email = "customer@qq.com", r.password = "abc"; },
       R"({"code":"CARD-0001","device_id":"device-0123456789abcdef","email":"customer@qq.com","password":"abc","verify_code":null})"},
      // Sent exactly as typed: only the checks trim.
      {"untrimmed code", [](ActivationRequest& r) { r.code = " CARD-0001 "; },
       R"({"code":" CARD-0001 ","device_id":"device-0123456789abcdef","email":null,"password":null,"verify_code":null})"},
  };
  for (const Case& c : cases) {
    relay->reset();
    ActivationRequest r = request();
    c.edit(r);
    auto result = activate_customer(services(), r);
    EXPECT_TRUE(result.success) << c.name << ": " << serialize_activation_result(result);
    auto requests = relay->requests();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].body, c.body) << c.name;
    ASSERT_TRUE(stored_session()) << c.name;
    EXPECT_EQ(stored_session()->api_key, relay->model().account().api_key) << c.name;
  }
}

TEST_F(ActivateCustomer, PlainHttpIsAcceptedWithoutAPassword) {
  // A second relay over plain HTTP with no path prefix.
  auto plain = test_relay::TestRelay::start({.https = false, .prefix = ""});
  ASSERT_TRUE(plain.ok()) << plain.error();
  ActivationRequest r = request();
  r.base_url = plain.value()->base_url();
  EXPECT_TRUE(activate_customer(services(), r).success);
  EXPECT_EQ(plain.value()->count("POST", kActivate), 1);
  EXPECT_EQ(stored_session()->base_url, r.base_url);

  // With a password the same address is refused before anything is sent.
  r.email = "customer@qq.com";
  r.password = "correct-horse-1";
  // A password makes HTTPS mandatory: the request is refused before sending, and the relay's count
  // stays at 1.
  EXPECT_EQ(activate(r), failure_text(400, std::nullopt, "HTTPS_REQUIRED"));
  EXPECT_EQ(plain.value()->count("POST", kActivate), 1);
}

// Each case breaks one rule, or two to show which is checked first. Nothing may be sent or stored.
// E-mail errors come first, then the verification code and password. The HTTPS rule is next: it
// needs a lower-case scheme with no leading blank, whenever any password is set, even an empty
// one. The field limits follow, then the URL.
TEST_F(ActivateCustomer, LocalChecksRefuseInOrderAndSendNothing) {
  const std::string code64(64, 'C');
  struct Case {
    const char* name;
    std::function<void(ActivationRequest&)> edit;
    std::string answer;
  };
  // Only the field checks report code 400. The earlier checks and CONFIG_ERROR carry no code, and
  // CONFIG_ERROR has status 0.
  const std::string qq = failure_text(400, std::nullopt, "QQ_EMAIL_REQUIRED");
  const std::string invalid = failure_text(400, std::nullopt, "INVALID_REQUEST");
  const std::string https = failure_text(400, std::nullopt, "HTTPS_REQUIRED");
  const std::string fields = failure_text(400, 400, "INVALID_REQUEST");
  const Case cases[] = {
      {"empty e-mail", [](ActivationRequest& r) { r.email = ""; }, qq},
      {"e-mail with a leading blank", [](ActivationRequest& r) { r.email = " customer@qq.com"; }, qq},
      {"e-mail domain in capitals", [](ActivationRequest& r) { r.email = "customer@QQ.com"; }, qq},
      {"other domain", [](ActivationRequest& r) { r.email = "customer@example.com"; }, qq},
      {"bad e-mail before bad code", [](ActivationRequest& r) { r.email = "x", r.code = ""; }, qq},
      {"five-digit code", [](ActivationRequest& r) { r.verify_code = "12345", r.password = "correct-horse-1"; },
       invalid},
      {"seven-digit code", [](ActivationRequest& r) { r.verify_code = "1234567", r.password = "correct-horse-1"; },
       invalid},
      {"letter in code", [](ActivationRequest& r) { r.verify_code = "12a456", r.password = "correct-horse-1"; },
       invalid},
      {"code without password", [](ActivationRequest& r) { r.verify_code = "123456"; }, invalid},
      {"weak new password", [](ActivationRequest& r) { r.verify_code = "123456", r.password = "abc"; }, invalid},
      {"capital scheme", [](ActivationRequest& r) { r.password = "pw", r.base_url = "HTTPS://127.0.0.1/"; }, https},
      {"blank before scheme",
       [](ActivationRequest& r) { r.password = "pw", r.base_url = " " + r.base_url; }, https},
      {"empty password over http", [](ActivationRequest& r) { r.password = "", r.base_url = "http://127.0.0.1/"; },
       https},
      {"https before field checks", [](ActivationRequest& r) { r.password = "pw", r.base_url = "x", r.code = ""; },
       https},
      {"card code of 65 bytes", [&](ActivationRequest& r) { r.code = code64 + "C"; }, fields},
      {"card code of blanks", [](ActivationRequest& r) { r.code = " \t\u3000"; }, fields},
      {"device id of 15 bytes", [](ActivationRequest& r) { r.device_id = std::string(15, 'd'); }, fields},
      {"device id of 257 bytes", [](ActivationRequest& r) { r.device_id = std::string(257, 'd'); }, fields},
      {"account id with underscore", [](ActivationRequest& r) { r.account_id = "acct_1"; }, fields},
      {"empty account id", [](ActivationRequest& r) { r.account_id = ""; }, fields},
      {"101 existing ids", [](ActivationRequest& r) { r.existing_account_ids.assign(101, "other"); }, fields},
      {"existing id with underscore", [](ActivationRequest& r) { r.existing_account_ids = {"ok", "bad_id"}; },
       fields},
      {"no activation URL", [](ActivationRequest& r) { r.base_url = "not a url"; },
       failure_text(0, std::nullopt, "CONFIG_ERROR")},
      {"ftp base", [](ActivationRequest& r) { r.base_url = "ftp://127.0.0.1/"; },
       failure_text(0, std::nullopt, "CONFIG_ERROR")},
  };
  for (const Case& c : cases) {
    ActivationRequest r = request();
    c.edit(r);
    EXPECT_EQ(activate(r), c.answer) << c.name;
  }
  EXPECT_TRUE(relay->requests().empty());
  EXPECT_EQ(credentials.writes, 0);
}

// The limits are inclusive: a 64-byte card code once a blank and a newline are trimmed, device ids
// of 16 and 256 bytes, and 100 existing ids, with zero also allowed.
TEST_F(ActivateCustomer, FieldBoundariesPass) {
  struct Case {
    const char* name;
    std::function<void(ActivationRequest&)> edit;
  };
  const Case cases[] = {
      {"card code of 64 bytes after trimming", [](ActivationRequest& r) { r.code = " " + std::string(64, 'C') + "\n"; }},
      {"device id of 16 bytes", [](ActivationRequest& r) { r.device_id = std::string(16, 'd'); }},
      {"device id of 256 bytes", [](ActivationRequest& r) { r.device_id = std::string(256, 'd'); }},
      {"100 existing ids", [](ActivationRequest& r) { r.existing_account_ids.assign(100, "other"); }},
      {"no existing ids", [](ActivationRequest& r) { r.existing_account_ids.clear(); }},
  };
  for (const Case& c : cases) {
    ActivationRequest r = request();
    c.edit(r);
    EXPECT_TRUE(activate_customer(services(), r).success) << c.name;
  }
}

// A 409 with reason REDEEM_CODE_LOCKED is sent once more, with the same body, after at least
// kLockedCodeRetryDelay. The second answer decides, so the result carries its `retry_after` of 9,
// not the first's 5, and nothing is stored.
TEST_F(ActivateCustomer, LockedCodeIsSentOnceMoreAfterAPause) {
  auto locked = ScriptedResponse::json(409, Json{{"code", 409}, {"reason", "REDEEM_CODE_LOCKED"}, {"retry_after", 5}});
  auto locked_again = ScriptedResponse::json(409, Json{{"code", 409}, {"reason", "REDEEM_CODE_LOCKED"}, {"retry_after", 9}});
  relay->script("POST", kActivate, locked);
  relay->script("POST", kActivate, locked_again);
  EXPECT_EQ(activate(request()), failure_text(409, 409, "REDEEM_CODE_LOCKED", 9));

  auto requests = relay->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, requests[1].body);
  EXPECT_GE(requests[1].at - requests[0].at, kLockedCodeRetryDelay);
  EXPECT_FALSE(stored_session());

  // The second answer counts, a success included.
  relay->reset();
  relay->script("POST", kActivate, locked);
  EXPECT_TRUE(activate_customer(services(), request()).success);
  EXPECT_EQ(relay->count("POST", kActivate), 2);
}

// The resend needs status 409, `reason` (not `message`) REDEEM_CODE_LOCKED and a body that reads
// as a failure. A message-only lock gives ACTIVATION_FAILED. An empty `data` object gives
// INVALID_RESPONSE with no code. Status 423 is passed on as-is. Each case sends once.
TEST_F(ActivateCustomer, OtherConflictsAreFinalAtOnce) {
  struct Case {
    const char* name;
    ScriptedResponse answer;
    std::string result;
  };
  const Case cases[] = {
      {"another reason", ScriptedResponse::json(409, Json{{"code", 409}, {"reason", "CARD_USED"}}),
       failure_text(409, 409, "CARD_USED")},
      {"locked under message only", ScriptedResponse::json(409, Json{{"code", 409}, {"message", "REDEEM_CODE_LOCKED"}}),
       failure_text(409, 409, "ACTIVATION_FAILED")},
      {"locked with unreadable data",
       ScriptedResponse::text(409, R"({"code":409,"reason":"REDEEM_CODE_LOCKED","data":{}})", "application/json"),
       failure_text(409, std::nullopt, "INVALID_RESPONSE")},
      {"locked with another status", ScriptedResponse::json(423, Json{{"code", 423}, {"reason", "REDEEM_CODE_LOCKED"}}),
       failure_text(423, 423, "REDEEM_CODE_LOCKED")},
  };
  for (const Case& c : cases) {
    relay->reset();
    relay->script("POST", kActivate, c.answer);
    EXPECT_EQ(activate(request()), c.result) << c.name;
    EXPECT_EQ(relay->count("POST", kActivate), 1) << c.name;
  }
}

// A Retry-After header of 30 becomes `retryAfter` 30. Success needs both status 200 and code 0, so
// either alone gives ACTIVATION_FAILED. Missing data, an empty key or an empty token gives
// INVALID_RESPONSE with code 0, as does HTML on 200. HTML on 404 is ENDPOINT_UNAVAILABLE, and on
// 500 it carries no code. No case stores anything.
TEST_F(ActivateCustomer, RelayAnswersBecomeResults) {
  auto with_retry_after = [](ScriptedResponse r, const char* value) {
    r.headers = {{"Retry-After", value}};
    return r;
  };
  Json no_expiry = credentials_data();
  no_expiry.erase("expires_at");
  struct Case {
    const char* name;
    ScriptedResponse answer;
    std::string result;
  };
  const Case cases[] = {
      {"rate limit with header",
       with_retry_after(ScriptedResponse::json(429, Json{{"code", 429}, {"reason", "RATE_LIMITED"}}), "30"),
       failure_text(429, 429, "RATE_LIMITED", 30)},
      {"credentials required", ScriptedResponse::json(400, Json{{"code", 400}, {"reason", "CREDENTIALS_REQUIRED"}}),
       failure_text(400, 400, "CREDENTIALS_REQUIRED")},
      {"200 with code 200", ScriptedResponse::json(200, Json{{"code", 200}, {"data", credentials_data()}}),
       failure_text(200, 200, "ACTIVATION_FAILED")},
      {"201 with code 0", ScriptedResponse::json(201, Json{{"code", 0}, {"data", credentials_data()}}),
       failure_text(201, 0, "ACTIVATION_FAILED")},
      {"no data", ScriptedResponse::json(200, Json{{"code", 0}}), failure_text(200, 0, "INVALID_RESPONSE")},
      {"empty api key", credentials_answer(credentials_data("")), failure_text(200, 0, "INVALID_RESPONSE")},
      {"empty access token", credentials_answer(credentials_data("sk-new", "")),
       failure_text(200, 0, "INVALID_RESPONSE")},
      {"html 200", ScriptedResponse::text(200, "<html>ok</html>"), failure_text(200, 0, "INVALID_RESPONSE")},
      {"html 404", ScriptedResponse::text(404, "<html>gone</html>"), failure_text(404, 404, "ENDPOINT_UNAVAILABLE")},
      {"html 500", ScriptedResponse::text(500, "<html>down</html>"),
       failure_text(500, std::nullopt, "INVALID_RESPONSE")},
      // Blank tokens pass the payload check; the store then refuses them.
      {"blank api key", credentials_answer(credentials_data("   ")), failure_text(200, 0, "SECURE_STORAGE_FAILED")},
  };
  for (const Case& c : cases) {
    relay->reset();
    relay->script("POST", kActivate, c.answer);
    EXPECT_EQ(activate(request()), c.result) << c.name;
    EXPECT_FALSE(stored_session()) << c.name;
  }

  relay->reset();
  // An answer without `expires_at` still succeeds; the result and the stored session both leave
  // the expiry unset.
  relay->script("POST", kActivate, credentials_answer(no_expiry));
  EXPECT_EQ(activate(request()),
            R"({"success":true,"status":200,"code":0,"reason":null,"retryAfter":null,"expiresAt":null})");
  ASSERT_TRUE(stored_session());
  EXPECT_EQ(stored_session()->expires_at, std::nullopt);
  EXPECT_EQ(stored_session()->api_key, "sk-new");
}

TEST_F(ActivateCustomer, NoAnswerIsANetworkError) {
  auto cut = credentials_answer();
  cut.cut_off_after = 10;
  relay->script("POST", kActivate, cut);
  EXPECT_EQ(activate(request()), failure_text(0, std::nullopt, "NETWORK_ERROR"));

  // No answer to the resend drops the first one.
  relay->script("POST", kActivate,
                ScriptedResponse::json(409, Json{{"code", 409}, {"reason", "REDEEM_CODE_LOCKED"}}));
  // The first answer's 409 is dropped: the resend's missing answer alone decides the result.
  relay->script("POST", kActivate, cut);
  EXPECT_EQ(activate(request()), failure_text(0, std::nullopt, "NETWORK_ERROR"));

  AccountServices no_client{sessions, [] { return std::unique_ptr<HttpClient>(); }};
  EXPECT_EQ(serialize_activation_result(activate_customer(no_client, request())),
            failure_text(0, std::nullopt, "NETWORK_ERROR"));

  // Built before the relay goes away, because request() reads the relay's base URL.
  ActivationRequest r = request();
  relay.reset();  // nothing listens any more
  EXPECT_EQ(activate(r), failure_text(0, std::nullopt, "NETWORK_ERROR"));
  EXPECT_FALSE(stored_session());
}

// The new answer's key `sk-new` and token `access-new` are compared with sessions already stored.
// A listed other account holding either gives ACCOUNT_ALREADY_ADDED with code 409. This account
// holding a different key gives ACCOUNT_MISMATCH with no code, and that wins when both apply. On
// refusal the stored session is unchanged.
TEST_F(ActivateCustomer, AccountConflictsAreReportedMismatchFirst) {
  CustomerSession same_key{"https://old.example/", "access-old", "refresh-old", "sk-new", 60, std::nullopt};
  CustomerSession same_token{"https://old.example/", "access-new", std::nullopt, "sk-other", std::nullopt,
                             std::nullopt};
  CustomerSession other_key{"https://old.example/", "access-old", std::nullopt, "sk-old", std::nullopt, std::nullopt};
  struct Case {
    const char* name;
    std::function<void()> seed;
    std::vector<std::string> existing;
    std::optional<std::string> refusal;  // none: the new session is stored
  };
  const std::string added = failure_text(409, 409, "ACCOUNT_ALREADY_ADDED");
  const std::string mismatch = failure_text(409, std::nullopt, "ACCOUNT_MISMATCH");
  const Case cases[] = {
      {"another account has the API key", [&] { store_session("acct-2", same_key); }, {"acct-2"}, added},
      {"another account has the access token", [&] { store_session("acct-2", same_token); }, {"acct-9", "acct-2"},
       added},
      {"this account holds another key", [&] { store_session(kAccount, other_key); }, {}, mismatch},
      {"both", [&] { store_session(kAccount, other_key), store_session("acct-2", same_key); }, {"acct-2"}, mismatch},
      // Its own entry never counts as another account; unreadable ones are passed over.
      {"own id in the list with the same key", [&] { store_session(kAccount, same_key); }, {kAccount}, std::nullopt},
      {"corrupt entry under this id", [&] { store_raw_secret(kAccount, "{not json"); }, {}, std::nullopt},
      {"existing ids without a session", [] {}, {"acct-2", "acct-3"}, std::nullopt},
      {"existing id with a corrupt entry", [&] { store_raw_secret("acct-2", "[]"); }, {"acct-2"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Clears sessions left by the previous case so each seed starts from an empty store.
    for (const char* id : {kAccount, "acct-2", "acct-3", "acct-9"}) remove_session(id);
    c.seed();
    relay->reset();
    relay->script("POST", kActivate, credentials_answer());
    ActivationRequest r = request();
    r.existing_account_ids = c.existing;
    auto before = stored_session();
    auto result = serialize_activation_result(activate_customer(services(), r));
    if (c.refusal) {
      EXPECT_EQ(result, *c.refusal) << c.name;
      EXPECT_EQ(stored_session(), before) << c.name;
    } else {
      EXPECT_EQ(result,
                R"({"success":true,"status":200,"code":0,"reason":null,"retryAfter":null,"expiresAt":"2031-05-01T00:00:00Z"})")
          << c.name;
      ASSERT_TRUE(stored_session()) << c.name;
      EXPECT_EQ(stored_session()->access_token, "access-new") << c.name;
    }
  }
}

// A failed write after a good answer keeps the answer's status 200 and code 0 and reports
// SECURE_STORAGE_FAILED.
TEST_F(ActivateCustomer, SaveFailureIsSecureStorageFailed) {
  credentials.write_outcome = CredentialOutcome::kFailed;
  relay->script("POST", kActivate, credentials_answer());
  EXPECT_EQ(activate(request()), failure_text(200, 0, "SECURE_STORAGE_FAILED"));
}

// The guard is taken after the first request arrives and waits until the activation lets go.
// Seeing two sends at that point shows the lock was held through the pause and the resend.
TEST_F(ActivateCustomer, SessionLockIsHeldAcrossTheRetryPause) {
  relay->script("POST", kActivate,
                ScriptedResponse::json(409, Json{{"code", 409}, {"reason", "REDEEM_CODE_LOCKED"}}));
  std::thread activation([&] { (void)activate_customer(services(), request()); });
  ASSERT_TRUE(relay->wait_for_requests(1, std::chrono::seconds(10)));
  {
    // Taken only once the activation has sent again and let go.
    SessionLockGuard lock;
    EXPECT_EQ(relay->count("POST", kActivate), 2);
  }
  activation.join();
}

// The comparison is exact bytes, so a trailing blank or a change of case counts as different. A
// session that failed to load never counts as differing.
TEST(ActivationConflictHelpers, StoredApiKeyDiffersOnlyForALoadedSession) {
  CustomerSession session{"https://a/", "t", std::nullopt, "sk-1", std::nullopt, std::nullopt};
  EXPECT_FALSE(stored_api_key_differs(Result<CustomerSession>(session), "sk-1"));
  EXPECT_TRUE(stored_api_key_differs(Result<CustomerSession>(session), "sk-1 "));
  EXPECT_TRUE(stored_api_key_differs(Result<CustomerSession>(session), "SK-1"));
  EXPECT_FALSE(stored_api_key_differs(Result<CustomerSession>(fail("corrupt")), "sk-1"));
}

}  // namespace
}  // namespace velloran
