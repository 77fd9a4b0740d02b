// send_customer_email_code against the test relay over HTTPS: the activation
// and binding requests, the local failures and how every answer is reported.
#include <gtest/gtest.h>

#include <functional>

#include "customer/send_customer_email_code.h"
#include "customer/support/session_commands_fixture.h"

namespace velloran {
namespace {

using test_relay::ScriptedResponse;

// The endpoint path as the relay records it.
constexpr const char* kSendCode = "api/v1/customer/email/send-code";
// The result of a successful send. Its keys are written in sorted order (expiresIn, reason,
// retryAfter, status, success), unlike the account command results.
constexpr const char* kSent = R"({"expiresIn":300,"reason":"ok","retryAfter":null,"status":200,"success":true})";

// The result for a failure with no HTTP answer: status 0 and only the reason, status and success
// keys. Relay answers also carry expiresIn and retryAfter.
std::string local_failure(const std::string& reason) {
  return R"({"reason":")" + reason + R"(","status":0,"success":false})";
}

class SendEmailCode : public SessionCommandsTest {
 protected:
  // The usual request uses the relay's HTTPS address, an address in the accepted domain and no
  // account, so it asks for an activation code.
  EmailCodeRequest request() {
    EmailCodeRequest out;
    out.base_url = relay->base_url();
    out.email = "customer@qq.com";
    return out;
  }

  // Results are compared as written JSON text, so key order and the difference between null and an
  // absent key both matter.
  std::string send(const EmailCodeRequest& r) { return write_json(send_customer_email_code(services(), r)); }
};

TEST_F(SendEmailCode, ActivationCodeIsAskedForWithoutAuthorization) {
  struct Case {
    const char* name;
    std::function<void(EmailCodeRequest&)> edit;
    const char* body;
  };
  // The e-mail is trimmed and lower-cased, while the card code and device id are sent exactly as
  // typed, blanks and empty text included. Unset optional fields go as null.
  const Case cases[] = {
      {"no card code or device", [](EmailCodeRequest&) {},
       R"({"code":null,"device_id":null,"email":"customer@qq.com","purpose":"activate"})"},
      {"normalised address and fields as typed",
       [](EmailCodeRequest& r) { r.email = " Customer@QQ.COM\n", r.code = " CARD ", r.device_id = ""; },
       R"({"code":" CARD ","device_id":"","email":"customer@qq.com","purpose":"activate"})"},
  };
  for (const Case& c : cases) {
    // A reset before each case makes requests()[0] this case's only request.
    relay->reset();
    EmailCodeRequest r = request();
    c.edit(r);
    EXPECT_EQ(send(r), kSent) << c.name;
    auto requests = relay->requests();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_TRUE(requests[0].tls);
    EXPECT_EQ(requests[0].endpoint, kSendCode);
    // header() returns an optional, so this checks that an activation request carries no
    // Authorization header at all.
    EXPECT_FALSE(requests[0].header("Authorization")) << c.name;
    EXPECT_EQ(requests[0].body, c.body) << c.name;
  }
}

// Binding takes the base URL and token from the stored session. That is why the request's own
// base_url, set to port 1 below, is never contacted.
TEST_F(SendEmailCode, BindingCodeUsesTheStoredSessionAndItsAddress) {
  CustomerSession session = relay_session();
  store_session(kAccount, session);
  EmailCodeRequest r = request();
  r.account_id = kAccount;
  r.base_url = "https://127.0.0.1:1/unused/";
  r.code = "CARD";  // not sent when binding
  EXPECT_EQ(send(r), kSent);
  auto requests = relay->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization").value_or(""), "Bearer " + session.access_token);
  // A binding body holds only the e-mail and the purpose. The card code set above is not sent.
  EXPECT_EQ(requests[0].body, R"({"email":"customer@qq.com","purpose":"bind"})");

  // An expired token is renewed once and the request sent again.
  relay->reset();
  // A revoked token makes the first POST fail. The command renews once and sends again (two
  // POSTs), and the renewed token is the one saved in the store.
  relay->model().revoke_access_token();
  EXPECT_EQ(send(r), kSent);
  EXPECT_EQ(relay->count("POST", kSendCode), 2);
  EXPECT_EQ(relay->model().renewals(), 1);
  EXPECT_EQ(stored_session()->access_token, relay->model().account().access_token);
}

// The local checks run in this order: the address domain, then the account id, then the stored
// session, then HTTPS on the base URL that will be used. No case reaches the relay.
TEST_F(SendEmailCode, LocalFailuresSendNothing) {
  // substr(5) drops "https" from the relay address, so this stored session differs from a valid
  // one only in its scheme.
  store_session("acct-http", relay_session("http" + relay->base_url().substr(5)));
  struct Case {
    const char* name;
    std::function<void(EmailCodeRequest&)> edit;
    std::string answer;
  };
  const Case cases[] = {
      {"other domain", [](EmailCodeRequest& r) { r.email = "customer@example.com"; },
       local_failure("QQ_EMAIL_REQUIRED")},
      {"bad address before bad account", [](EmailCodeRequest& r) { r.email = "x", r.account_id = ""; },
       local_failure("QQ_EMAIL_REQUIRED")},
      {"empty account id", [](EmailCodeRequest& r) { r.account_id = ""; }, local_failure("SESSION_UNAVAILABLE")},
      {"invalid account id", [](EmailCodeRequest& r) { r.account_id = "acct_1"; },
       local_failure("SESSION_UNAVAILABLE")},
      {"no stored session, no fallback", [](EmailCodeRequest& r) { r.account_id = "acct-none"; },
       local_failure("SESSION_UNAVAILABLE")},
      {"stored http address", [](EmailCodeRequest& r) { r.account_id = "acct-http"; },
       local_failure("HTTPS_REQUIRED")},
      {"request http address", [](EmailCodeRequest& r) { r.base_url = "http://127.0.0.1:1/"; },
       local_failure("HTTPS_REQUIRED")},
      {"no URL", [](EmailCodeRequest& r) { r.base_url = "https://"; }, local_failure("HTTPS_REQUIRED")},
  };
  // The relay is not reset between cases, so the single check after the loop covers every case.
  for (const Case& c : cases) {
    EmailCodeRequest r = request();
    c.edit(r);
    EXPECT_EQ(send(r), c.answer) << c.name;
  }
  EXPECT_TRUE(relay->requests().empty());
}

// A Retry-After header counts only when the body is JSON, and "message" becomes the reason.
// retry_after must be a non-negative integer. An integer at the top level wins over data's, and a
// text one falls back to data's. Without a data object the whole body is read for expires_in,
// which is passed through even as text. Only status 200 counts as success, and HTML on 404 gives
// ENDPOINT_UNAVAILABLE.
TEST_F(SendEmailCode, EveryAnswerIsReported) {
  auto with_retry_after = [](ScriptedResponse r, const char* value) {
    r.headers = {{"Retry-After", value}};
    return r;
  };
  // The body is sent verbatim as text labelled application/json, so the cases can give exact JSON,
  // such as a data array or a text number.
  auto json_text = [](int status, const char* body) {
    return ScriptedResponse::text(status, body, "application/json");
  };
  struct Case {
    const char* name;
    ScriptedResponse answer;
    const char* result;
  };
  const Case cases[] = {
      {"rate limit with header", with_retry_after(json_text(429, R"({"code":429,"message":"slow"})"), "60"),
       R"({"expiresIn":null,"reason":"slow","retryAfter":60,"status":429,"success":false})"},
      {"header on a non-JSON body", with_retry_after(ScriptedResponse::text(429, "<html>slow</html>"), "60"),
       R"({"expiresIn":null,"reason":"INVALID_RESPONSE","retryAfter":null,"status":429,"success":false})"},
      {"payload retry_after and text expires_in",
       json_text(429, R"({"code":429,"data":{"retry_after":45,"expires_in":"300"}})"),
       R"({"expiresIn":"300","reason":null,"retryAfter":45,"status":429,"success":false})"},
      {"negative retry_after", json_text(429, R"({"code":429,"data":{"retry_after":-1}})"),
       R"({"expiresIn":null,"reason":null,"retryAfter":null,"status":429,"success":false})"},
      {"fractional retry_after", json_text(429, R"({"code":429,"data":{"retry_after":4.5}})"),
       R"({"expiresIn":null,"reason":null,"retryAfter":null,"status":429,"success":false})"},
      {"top-level retry_after 0 first", json_text(429, R"({"code":429,"retry_after":0,"data":{"retry_after":9}})"),
       R"({"expiresIn":null,"reason":null,"retryAfter":0,"status":429,"success":false})"},
      {"top-level text retry_after falls back", json_text(429, R"({"code":429,"retry_after":"5","data":{"retry_after":9}})"),
       R"({"expiresIn":null,"reason":null,"retryAfter":9,"status":429,"success":false})"},
      {"whole body is the payload", json_text(200, R"({"code":0,"expires_in":600})"),
       R"({"expiresIn":600,"reason":null,"retryAfter":null,"status":200,"success":true})"},
      {"payload not an object", json_text(200, R"({"code":0,"data":[1]})"),
       R"({"expiresIn":null,"reason":null,"retryAfter":null,"status":200,"success":true})"},
      {"201 success", json_text(201, R"({"code":0,"data":{"expires_in":300}})"),
       R"({"expiresIn":300,"reason":null,"retryAfter":null,"status":201,"success":false})"},
      {"html 404", ScriptedResponse::text(404, "<html>gone</html>"),
       R"({"expiresIn":null,"reason":"ENDPOINT_UNAVAILABLE","retryAfter":null,"status":404,"success":false})"},
  };
  for (const Case& c : cases) {
    // A reset before each case clears the answer the previous case scripted.
    relay->reset();
    relay->script("POST", kSendCode, c.answer);
    EXPECT_EQ(send(request()), c.result) << c.name;
  }
}

// Failures that produce no usable answer, each reported without any response data.
TEST_F(SendEmailCode, TransportFailuresAreReportedOrNetworkErrors) {
  // A renewal whose tokens cannot be kept: the transport's own failure answer.
  store_session(kAccount, relay_session());
  relay->model().revoke_access_token();
  // The store refuses writes, so the renewed tokens cannot be kept. The result is
  // SESSION_SAVE_FAILED with status 0, written with all five keys, unlike local_failure.
  credentials.write_outcome = CredentialOutcome::kFailed;
  EmailCodeRequest bind = request();
  bind.account_id = kAccount;
  EXPECT_EQ(send(bind),
            R"({"expiresIn":null,"reason":"SESSION_SAVE_FAILED","retryAfter":null,"status":0,"success":false})");
  // Clearing the outcome keeps the write failure out of the later sends in this test.
  credentials.write_outcome.reset();

  // A client factory that returns no client is reported as NETWORK_ERROR before anything is sent.
  AccountServices no_client{sessions, [] { return std::unique_ptr<HttpClient>(); }};
  EXPECT_EQ(write_json(send_customer_email_code(no_client, request())), local_failure("NETWORK_ERROR"));

  auto cut = ScriptedResponse::json(200, Json{{"code", 0}});
  // This answer ends its connection early, which is reported as NETWORK_ERROR rather than as an
  // invalid response.
  cut.cut_off_after = 2;
  relay->script("POST", kSendCode, cut);
  EXPECT_EQ(send(request()), local_failure("NETWORK_ERROR"));

  // The request is built first because request() reads relay->base_url(), which is gone once the
  // relay is destroyed.
  EmailCodeRequest r = request();
  relay.reset();  // nothing listens any more
  EXPECT_EQ(send(r), local_failure("NETWORK_ERROR"));
}

}  // namespace
}  // namespace velloran
