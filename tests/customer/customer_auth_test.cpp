// customer_auth against the test relay over HTTPS: sign-in, e-mail binding
// with its profile pre-check, the four result shapes and what is stored.
#include <gtest/gtest.h>

#include <functional>

#include "customer/customer_auth.h"
#include "customer/profile_usage_commands.h"
#include "customer/support/session_commands_fixture.h"

namespace velloran {
namespace {

using test_relay::ScriptedResponse;

// Endpoint paths as the relay counts and scripts them.
constexpr const char* kLogin = "api/v1/customer/login";
constexpr const char* kBind = "api/v1/customer/email/bind";
constexpr const char* kMe = "api/v1/customer/me";

// The exact success answer for the relay's default account. This writer lists keys alphabetically,
// as the failure shapes below also do.
constexpr const char* kSuccess =
    R"({"expiresAt":"2030-01-01T00:00:00Z","profile":{"binding_required":false,"can_bind_email":false,)"
    R"("email":"customer@qq.com","email_verified":true,"id":1001,"username":"customer"},"status":200,"success":true})";

// The short failure shape has only reason, status and success. Unlike relay failures it has no
// code and no retryAfter. Status 0 is used when no relay status applies.
std::string local_failure(int status, const std::string& reason) {
  return R"({"reason":")" + reason + R"(","status":)" + std::to_string(status) + R"(,"success":false})";
}

// A complete credentials payload. The incomplete-credentials test blanks or removes one field of
// it at a time.
Json credentials_data() {
  return Json{{"access_token", "access-new"},
              {"refresh_token", "refresh-new"},
              {"api_key", "sk-test-0001"},
              {"expires_in", 3600},
              {"user", Json{{"id", 5}, {"username", nullptr}, {"email", nullptr}}}};
}

class CustomerAuth : public SessionCommandsTest {
 protected:
  // Uses the relay model's own password, so a request left unedited is accepted.
  CustomerAuthRequest login() {
    CustomerAuthRequest out;
    out.account_id = kAccount;
    out.base_url = relay->base_url();
    out.device_id = "device-1";
    out.email = "customer@qq.com";
    out.password = relay->model().account().password;
    return out;
  }

  // Adds the bind flag and a six-digit code. The local checks below show that a code of any other
  // length, or one with a letter, is refused.
  CustomerAuthRequest bind() {
    CustomerAuthRequest out = login();
    out.bind = true;
    out.verify_code = "123456";
    return out;
  }

  // The profile fetcher captures the same services by value, so the bind pre-check reads the same
  // session store and uses the same client factory as the auth call. The result is serialised so
  // whole answers can be compared as strings.
  std::string auth(const CustomerAuthRequest& request) {
    AccountServices s = services();
    ProfileFetcher fetch = [s](std::string_view id) { return fetch_customer_profile(s, id); };
    return write_json(customer_auth(s, fetch, request));
  }
};

// The address is trimmed of spaces, an ideographic space and a tab, then lower-cased before
// sending. Login goes over TLS with no Authorization header. The stored session takes its tokens,
// api key and lifetime from the relay account, and its expiry from the reply.
TEST_F(CustomerAuth, LoginSendsTheNormalisedAddressAndStoresTheSession) {
  CustomerAuthRequest request = login();
  request.email = " \u3000Customer@QQ.COM\t";
  EXPECT_EQ(auth(request), kSuccess);

  auto requests = relay->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].tls);
  EXPECT_EQ(requests[0].endpoint, kLogin);
  EXPECT_FALSE(requests[0].header("Authorization"));
  EXPECT_EQ(requests[0].body, R"({"device_id":"device-1","email":"customer@qq.com","password":"correct-horse-1"})");

  test_relay::CustomerAccount account = relay->model().account();
  CustomerSession expected{relay->base_url(), account.access_token, account.refresh_token, account.api_key,
                           account.expires_in, "2030-01-01T00:00:00Z"};
  EXPECT_EQ(stored_session(), expected);
}

// Local checks stop at the first failure in a fixed order: account id and address, then password,
// then code. A 65-byte id with an empty password gives the address reason, not PASSWORD_INVALID. A
// short password with an empty code gives the password reason. Nothing is sent and nothing is
// saved.
TEST_F(CustomerAuth, LocalChecksRefuseInOrderAndSendNothing) {
  struct Case {
    const char* name;
    std::function<void(CustomerAuthRequest&)> edit;
    std::string answer;
  };
  const std::string qq = local_failure(400, "QQ_EMAIL_REQUIRED");
  const std::string password = local_failure(400, "PASSWORD_INVALID");
  const std::string code = local_failure(400, "EMAIL_CODE_INVALID");
  const Case cases[] = {
      {"account id of 65 bytes", [](CustomerAuthRequest& r) { r.account_id = std::string(65, 'a'), r.password = ""; },
       qq},
      {"account id with underscore", [](CustomerAuthRequest& r) { r.account_id = "acct_1"; }, qq},
      {"other domain", [](CustomerAuthRequest& r) { r.email = "customer@example.com"; }, qq},
      {"empty address", [](CustomerAuthRequest& r) { r.email = "  "; }, qq},
      {"empty password", [](CustomerAuthRequest& r) { r.password = ""; }, password},
      {"empty password when binding", [](CustomerAuthRequest& r) { r.bind = true, r.password = ""; }, password},
      {"short password when binding", [](CustomerAuthRequest& r) { r.bind = true, r.password = "x"; }, password},
      {"password before code", [](CustomerAuthRequest& r) { r.bind = true, r.password = "x", r.verify_code = {}; },
       password},
      {"no code when binding", [](CustomerAuthRequest& r) { r.bind = true, r.verify_code = std::nullopt; }, code},
      {"five-digit code", [](CustomerAuthRequest& r) { r.bind = true, r.verify_code = "12345"; }, code},
      {"letter in code", [](CustomerAuthRequest& r) { r.bind = true, r.verify_code = "12345a"; }, code},
  };
  for (const Case& c : cases) {
    CustomerAuthRequest r = login();
    c.edit(r);
    EXPECT_EQ(auth(r), c.answer) << c.name;
  }
  EXPECT_TRUE(relay->requests().empty());
  EXPECT_EQ(credentials.writes, 0);
}

// Plain login applies no length check to the password and does not look at the code. The relay's
// 400 comes back as a relay failure, carrying code and a null retryAfter.
TEST_F(CustomerAuth, LoginChecksNoStrengthAndIgnoresTheCode) {
  CustomerAuthRequest request = login();
  request.password = "x";
  request.verify_code = "bad";
  relay->script("POST", kLogin, ScriptedResponse::json(400, Json{{"code", 400}, {"reason", "INVALID_CREDENTIALS"}}));
  EXPECT_EQ(auth(request), R"({"code":400,"reason":"INVALID_CREDENTIALS","retryAfter":null,"status":400,"success":false})");
  ASSERT_EQ(relay->count("POST", kLogin), 1);
  EXPECT_EQ(relay->requests()[0].body, R"({"device_id":"device-1","email":"customer@qq.com","password":"x"})");
}

// Binding fetches the profile first, then posts the bind with the stored access token. The new
// tokens from the reply then replace the stored ones.
TEST_F(CustomerAuth, BindingConfirmsTheProfileThenSendsWithTheStoredToken) {
  store_session(kAccount, relay_session());
  std::string old_token = relay_session().access_token;
  EXPECT_EQ(auth(bind()), kSuccess);

  auto requests = relay->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].endpoint, kMe);
  EXPECT_EQ(requests[1].endpoint, kBind);
  EXPECT_EQ(requests[1].header("Authorization").value_or(""), "Bearer " + old_token);
  EXPECT_EQ(requests[1].body, R"({"email":"customer@qq.com","password":"correct-horse-1","verify_code":"123456"})");
  ASSERT_TRUE(stored_session());
  EXPECT_EQ(stored_session()->access_token, relay->model().account().access_token);
  EXPECT_NE(stored_session()->access_token, old_token);
}

// A failed profile pre-check is returned unchanged. In every case neither the bind post nor a
// token refresh is sent.
TEST_F(CustomerAuth, FailedProfileCheckIsAnsweredAsItCame) {
  struct Case {
    const char* name;
    std::function<void()> seed;
    std::string answer;
  };
  const Case cases[] = {
      {"no stored session", [] {}, local_failure(0, std::string(kSessionNotFoundText))},
      {"401 that cannot be renewed",
       [&] {
         CustomerSession session = relay_session();
         session.refresh_token = std::nullopt;
         store_session(kAccount, session);
         relay->model().revoke_access_token();
       },
       R"({"code":401,"reason":"token expired","status":401,"success":false})"},
      {"html 500", [&] {
         store_session(kAccount, relay_session());
         relay->script("GET", kMe, ScriptedResponse::text(500, "<html>down</html>"));
       },
       R"({"reason":"INVALID_RESPONSE","status":500,"success":false})"},
  };
  for (const Case& c : cases) {
    // Clears scripts, recorded requests and the stored session before seeding, so no case sees
    // another's state.
    relay->reset();
    remove_session(kAccount);
    c.seed();
    EXPECT_EQ(auth(bind()), c.answer) << c.name;
    EXPECT_EQ(relay->count("POST", kBind), 0) << c.name;
    EXPECT_EQ(relay->count("POST", "api/v1/auth/refresh"), 0) << c.name;
  }
}

// The session vanishes after the profile check passes. Under the lock the command finds no session
// and answers a local 401 INVALID_TOKEN without posting.
TEST_F(CustomerAuth, BindingWithoutASessionUnderTheLockIsInvalidToken) {
  store_session(kAccount, relay_session());
  // The session goes away between the profile check and the lock.
  relay->handle("GET", kMe, [this](const test_relay::RecordedRequest& request) {
    remove_session(kAccount);
    return relay->model().answer(request);
  });
  EXPECT_EQ(auth(bind()), local_failure(401, "INVALID_TOKEN"));
  EXPECT_EQ(relay->count("POST", kBind), 0);
}

// A stored session's base URL overrides the request's, so the unreachable request address is never
// contacted. The login is still sent, but a reply whose api key differs from the stored one gives
// 409 ACCOUNT_MISMATCH and leaves the stored session untouched.
TEST_F(CustomerAuth, StoredSessionChoosesTheAddressAndMustKeepItsKey) {
  CustomerSession stored = relay_session();
  stored.api_key = "sk-stored";
  store_session(kAccount, stored);
  CustomerAuthRequest request = login();
  request.base_url = "https://127.0.0.1:1/unused/";
  EXPECT_EQ(auth(request), local_failure(409, "ACCOUNT_MISMATCH"));
  EXPECT_EQ(relay->count("POST", kLogin), 1);
  EXPECT_EQ(stored_session(), stored);

  // With the same key the login replaces the stored tokens, keeping the address.
  stored.api_key = relay->model().account().api_key;
  store_session(kAccount, stored);
  EXPECT_EQ(auth(request), kSuccess);
  EXPECT_EQ(stored_session()->base_url, relay->base_url());
  EXPECT_EQ(stored_session()->access_token, relay->model().account().access_token);
}

// The scheme check ignores case, so HTTPS is accepted. A stored http base is refused even when the
// request's base is https, and text that is not a URL is refused as well. Each refusal sends
// nothing.
TEST_F(CustomerAuth, PasswordsGoOverHttpsOnly) {
  std::string https_base = relay->base_url();
  // Dropping the first five characters keeps everything from "://" onward, so only the scheme
  // changes.
  std::string capital_base = "HTTPS" + https_base.substr(5);
  std::string http_base = "http" + https_base.substr(5);
  struct Case {
    const char* name;
    std::optional<std::string> stored_base;
    std::string request_base;
    bool sent;
  };
  const Case cases[] = {
      {"stored http", http_base, https_base, false},
      {"request http", std::nullopt, http_base, false},
      {"no URL", std::nullopt, "not a url", false},
      {"capital scheme", std::nullopt, capital_base, true},
  };
  for (const Case& c : cases) {
    relay->reset();
    remove_session(kAccount);
    if (c.stored_base) store_session(kAccount, relay_session(c.stored_base));
    CustomerAuthRequest request = login();
    request.base_url = c.request_base;
    EXPECT_EQ(auth(request), c.sent ? std::string(kSuccess) : local_failure(0, "HTTPS_REQUIRED")) << c.name;
    EXPECT_EQ(relay->count("POST", kLogin), c.sent ? 1 : 0) << c.name;
  }
}

// Relay failures carry code and retryAfter. The reason comes from message. Retry-After is read
// only as whole seconds from the header, never as a date or from the body. HTML error bodies give
// ENDPOINT_UNAVAILABLE even when cut short. Status 201 fails despite full credentials, a truncated
// 200 gives INVALID_RESPONSE with code null, and an invalid byte in the message becomes U+FFFD.
TEST_F(CustomerAuth, RefusedAnswersAreRelayFailures) {
  auto with_retry_after = [](ScriptedResponse r, const char* value) {
    r.headers = {{"Retry-After", value}};
    return r;
  };
  auto cut = [](ScriptedResponse r) {
    r.cut_off_after = 3;
    return r;
  };
  struct Case {
    const char* name;
    ScriptedResponse answer;
    std::string result;
  };
  const Case cases[] = {
      {"401 is not renewed", ScriptedResponse::json(401, Json{{"code", 401}, {"message", "bad token"}}),
       R"({"code":401,"reason":"bad token","retryAfter":null,"status":401,"success":false})"},
      {"rate limit", with_retry_after(ScriptedResponse::json(429, Json{{"code", 429}, {"message", "slow down"}}), "30"),
       R"({"code":429,"reason":"slow down","retryAfter":30,"status":429,"success":false})"},
      {"retry-after date",
       with_retry_after(ScriptedResponse::json(429, Json{{"code", 429}}), "Wed, 21 Oct 2015 07:28:00 GMT"),
       R"({"code":429,"reason":null,"retryAfter":null,"status":429,"success":false})"},
      {"body retry_after is not read", ScriptedResponse::json(429, Json{{"code", 429}, {"retry_after", 5}}),
       R"({"code":429,"reason":null,"retryAfter":null,"status":429,"success":false})"},
      {"html 404", ScriptedResponse::text(404, "<html>gone</html>"),
       R"({"code":404,"reason":"ENDPOINT_UNAVAILABLE","retryAfter":null,"status":404,"success":false})"},
      {"201 success", ScriptedResponse::json(201, Json{{"code", 0}, {"data", credentials_data()}}),
       R"({"code":0,"reason":null,"retryAfter":null,"status":201,"success":false})"},
      {"200 with code 400", ScriptedResponse::json(200, Json{{"code", 400}, {"message", "no"}}),
       R"({"code":400,"reason":"no","retryAfter":null,"status":200,"success":false})"},
      {"negative code", ScriptedResponse::json(400, Json{{"code", -3}}),
       R"({"code":-3,"reason":null,"retryAfter":null,"status":400,"success":false})"},
      {"body cut short", cut(ScriptedResponse::json(200, Json{{"code", 0}, {"data", credentials_data()}})),
       R"({"code":null,"reason":"INVALID_RESPONSE","retryAfter":null,"status":200,"success":false})"},
      {"404 cut short", cut(ScriptedResponse::text(404, "<html>gone</html>")),
       R"({"code":404,"reason":"ENDPOINT_UNAVAILABLE","retryAfter":null,"status":404,"success":false})"},
      {"invalid UTF-8 message", ScriptedResponse::text(400, "{\"code\":1,\"message\":\"a\xff\"}", "application/json"),
       "{\"code\":1,\"reason\":\"a\xef\xbf\xbd\",\"retryAfter\":null,\"status\":400,\"success\":false}"},
  };
  for (const Case& c : cases) {
    relay->reset();
    relay->script("POST", kLogin, c.answer);
    EXPECT_EQ(auth(login()), c.result) << c.name;
    // Each case makes exactly one request, so no failure is retried or renewed, and nothing is
    // stored.
    EXPECT_EQ(relay->requests().size(), 1u) << c.name;
    EXPECT_FALSE(stored_session()) << c.name;
  }
}

// Each defect alone gives a local INVALID_RESPONSE with nothing stored. The defects are: no data,
// expires_in zero or missing, a missing or blank token or api key (an ideographic space counts as
// blank), no user, or user id 0.
TEST_F(CustomerAuth, IncompleteCredentialsAreInvalidResponse) {
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
  };
  const Case cases[] = {
      {"no data", [](Json& d) { d = nullptr; }},
      {"expires_in 0", [](Json& d) { d["expires_in"] = 0; }},
      {"no expires_in", [](Json& d) { d.erase("expires_in"); }},
      {"blank refresh token", [](Json& d) { d["refresh_token"] = " \t"; }},
      {"no refresh token", [](Json& d) { d.erase("refresh_token"); }},
      {"blank access token", [](Json& d) { d["access_token"] = "\u3000"; }},
      {"blank api key", [](Json& d) { d["api_key"] = " "; }},
      {"no user", [](Json& d) { d.erase("user"); }},
      {"user id 0", [](Json& d) { d["user"]["id"] = 0; }},
  };
  for (const Case& c : cases) {
    relay->reset();
    Json data = credentials_data();
    c.edit(data);
    Json body{{"code", 0}};
    // Null data leaves the field out of the body instead of sending null.
    if (!data.is_null()) body["data"] = data;
    relay->script("POST", kLogin, ScriptedResponse::json(200, body));
    EXPECT_EQ(auth(login()), local_failure(0, "INVALID_RESPONSE")) << c.name;
    EXPECT_FALSE(stored_session()) << c.name;
  }

  // The user's own fields may be null; the answer's texts are kept untrimmed.
  relay->reset();
  Json data = credentials_data();
  data["access_token"] = " access-new ";
  relay->script("POST", kLogin, ScriptedResponse::json(200, Json{{"code", 200}, {"data", data}}));
  EXPECT_EQ(auth(login()),
            R"({"expiresAt":null,"profile":{"binding_required":false,"can_bind_email":false,"email":null,)"
            R"("email_verified":false,"id":5,"username":null},"status":200,"success":true})");
  ASSERT_TRUE(stored_session());
  EXPECT_EQ(stored_session()->access_token, " access-new ");
  EXPECT_EQ(stored_session()->expires_at, std::nullopt);
}

TEST_F(CustomerAuth, NoClientNoAnswerOrNoSaveAreLocalFailures) {
  // A failed credential write gives SESSION_SAVE_FAILED, even though the relay accepted the login.
  // The outcome is reset so later calls save normally.
  credentials.write_outcome = CredentialOutcome::kFailed;
  EXPECT_EQ(auth(login()), local_failure(0, "SESSION_SAVE_FAILED"));
  credentials.write_outcome.reset();

  // The factory returns no client, which is a NETWORK_ERROR. No profile fetcher is passed, since a
  // plain login does not use one.
  AccountServices no_client{sessions, [] { return std::unique_ptr<HttpClient>(); }};
  EXPECT_EQ(write_json(customer_auth(no_client, nullptr, login())), local_failure(0, "NETWORK_ERROR"));

  // An answer too long to take in is no answer.
  relay->script("POST", kLogin, ScriptedResponse::flooding(ScriptedResponse::Flood::kEndlessChunks));
  EXPECT_EQ(auth(login()), local_failure(0, "NETWORK_ERROR"));
  EXPECT_FALSE(stored_session());

  // The request is built before the relay is destroyed, because login() reads the relay's base URL
  // and password.
  CustomerAuthRequest request = login();
  relay.reset();  // nothing listens any more
  EXPECT_EQ(auth(request), local_failure(0, "NETWORK_ERROR"));
  EXPECT_FALSE(stored_session());
}

}  // namespace
}  // namespace velloran
