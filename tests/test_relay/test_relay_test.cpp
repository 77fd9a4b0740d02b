// The test relay itself, driven by plain libcurl: what the other tests rely on
// it for (scripts, recording, the token model, HTTPS, bodies cut short).
#include "test_relay/test_relay.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "test_relay/customer_model.h"
#include "test_relay/relay_script.h"

namespace velloran::test_relay {
namespace {

struct Reply {
  CURLcode result = CURLE_OK;
  long status = 0;
  std::string body;
  std::vector<std::string> header_lines;
};

// libcurl write callback: appends each piece of body to the string given as WRITEDATA. Returning
// the full byte count tells libcurl everything was taken; any other count would abort the
// transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// libcurl calls this once per header line, so each entry is one whole line such as "Retry-After:
// 5\r\n". That is what lets a test count a header name that repeats.
size_t collect_header(char* data, size_t size, size_t count, void* out) {
  static_cast<std::vector<std::string>*>(out)->emplace_back(data, size * count);
  return size * count;
}

// Performs one request synchronously and returns whatever arrived, even when the transfer fails,
// so tests can check error codes and partial bodies.
Reply send(const std::string& method, const std::string& url, const std::string& body = "",
           std::vector<std::string> headers = {}, const std::string& ca_pem = "") {
  Reply reply;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // An empty proxy string stops libcurl from using a proxy from the environment, which could
  // otherwise intercept loopback requests.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A 10 s bound makes a relay that stops answering fail the test instead of hanging it.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
  // GET goes without a body. Every other method sends one, even when it is empty, with its size
  // given explicitly.
  if (method != "GET") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  // CURL_BLOB_COPY has libcurl copy the PEM bytes, so ca_pem only has to outlive the setopt call.
  curl_blob blob{const_cast<char*>(ca_pem.data()), ca_pem.size(), CURL_BLOB_COPY};
  if (!ca_pem.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    // Clearing CAPATH leaves the given PEM as the only root, so system certificates cannot make
    // the untrusted case pass.
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.header_lines);
  reply.result = curl_easy_perform(curl);
  // Read even after a failed transfer; it stays 0 when no response head arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  // Freed only after perform, since libcurl reads the header list during the transfer.
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return reply;
}

// Records a non-fatal failure with the relay's error text and returns null, so callers can
// ASSERT_TRUE and stop.
std::unique_ptr<TestRelay> start_relay(TestRelayOptions options = {}) {
  auto relay = TestRelay::start(options);
  EXPECT_TRUE(relay.ok()) << (relay.ok() ? "" : relay.error());
  return relay.ok() ? std::move(relay.value()) : nullptr;
}

TEST(TestRelay, ScriptedResponsesAreUsedOnceThenTheModelAnswers) {
  auto relay = start_relay({.prefix = "relay/"});
  ASSERT_TRUE(relay);
  ScriptedResponse locked = ScriptedResponse::json(409, Json{{"code", 409}, {"reason", "LOCKED"}});
  // Two lines with the same name check that extra headers are sent one per line, in order, rather
  // than merged.
  locked.headers = {{"Retry-After", "5"}, {"Retry-After", "7"}};
  relay->script("GET", "api/v1/customer/groups", locked);

  // The "?x=1" goes into `query`, not `endpoint`, as the assertions below on requests[0] show.
  Reply first = send("GET", relay->base_url() + "api/v1/customer/groups?x=1", "",
                     {"Authorization: Bearer access-1"});
  EXPECT_EQ(first.status, 409);
  EXPECT_EQ(first.body, R"({"code":409,"reason":"LOCKED"})");
  int retry_after_lines = 0;
  for (const auto& line : first.header_lines) retry_after_lines += line.rfind("Retry-After:", 0) == 0;
  EXPECT_EQ(retry_after_lines, 2);

  // The single scripted response is used up, so the customer model answers with its default
  // groups, which include "standard".
  Reply second = send("GET", relay->base_url() + "api/v1/customer/groups", "",
                      {"Authorization: Bearer access-1"});
  EXPECT_EQ(second.status, 200);
  EXPECT_NE(second.body.find("\"standard\""), std::string::npos);

  auto requests = relay->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].endpoint, "api/v1/customer/groups");
  EXPECT_EQ(requests[0].query, "x=1");
  EXPECT_EQ(requests[0].header("authorization").value_or(""), "Bearer access-1");
  // The count includes the request answered by the script, so it is 2.
  EXPECT_EQ(relay->count("GET", "api/v1/customer/groups"), 2);
}

TEST(TestRelay, ModelRefusesARevokedTokenUntilItIsRenewedAndRotatesTokens) {
  auto relay = start_relay();
  ASSERT_TRUE(relay);
  relay->model().revoke_access_token();
  const std::string groups = relay->base_url() + "api/v1/customer/groups";
  EXPECT_EQ(send("GET", groups, "", {"Authorization: Bearer access-1"}).status, 401);

  const std::string refresh = relay->base_url() + "api/v1/auth/refresh";
  Reply renewed = send("POST", refresh, R"({"refresh_token":"refresh-1"})");
  EXPECT_EQ(renewed.status, 200);
  EXPECT_EQ(renewed.body,
            R"({"code":0,"data":{"access_token":"access-2","expires_in":3600,"refresh_token":"refresh-2"},"message":"ok"})");
  EXPECT_EQ(send("GET", groups, "", {"Authorization: Bearer access-1"}).status, 401);
  EXPECT_EQ(send("GET", groups, "", {"Authorization: Bearer access-2"}).status, 200);
  // The old refresh token is retired with its pair.
  EXPECT_EQ(send("POST", refresh, R"({"refresh_token":"refresh-1"})").status, 401);
  // Two refresh calls were made, but renewals() is 1: the refused attempt with "refresh-1" does
  // not add to it.
  EXPECT_EQ(relay->model().renewals(), 1);
}

TEST(TestRelay, BodyCutOffClosesTheConnectionMidBody) {
  auto relay = start_relay();
  ASSERT_TRUE(relay);
  ScriptedResponse cut = ScriptedResponse::json(200, Json{{"code", 0}, {"data", "0123456789"}});
  // The body is {"code":0,"data":"0123456789"}. The head announces its full length, but only 5
  // bytes follow, so libcurl reports CURLE_PARTIAL_FILE and keeps exactly those 5 bytes.
  cut.cut_off_after = 5;
  relay->script("GET", "api/notifications", cut);
  Reply reply = send("GET", relay->base_url() + "api/notifications");
  EXPECT_EQ(reply.result, CURLE_PARTIAL_FILE);
  EXPECT_EQ(reply.body.size(), 5u);
}

TEST(TestRelay, ServesHttpsWithTheRootMadeAtStart) {
  // Designated initializers must follow the declaration order of TestRelayOptions: https, then
  // prefix.
  auto relay = start_relay({.https = true, .prefix = ""});
  ASSERT_TRUE(relay);
  ASSERT_EQ(relay->base_url().rfind("https://127.0.0.1:", 0), 0u);
  Reply trusted = send("POST", relay->base_url() + "api/v1/auth/logout", "{}", {}, relay->ca_pem());
  EXPECT_EQ(trusted.result, CURLE_OK);
  EXPECT_EQ(trusted.status, 200);
  EXPECT_TRUE(relay->requests().at(0).tls);

  Reply untrusted = send("POST", relay->base_url() + "api/v1/auth/logout", "{}", {},
                         "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n");
  EXPECT_NE(untrusted.result, CURLE_OK);
}

TEST(TestRelay, ControlEndpointAppliesScriptsAndListsRequests) {
  auto relay = start_relay();
  ASSERT_TRUE(relay);
  std::string root = relay->base_url();
  // The control call installs account tokens and one queued response. The recharge request below
  // is answered by that queued 400 body.
  Reply applied = send("POST", root + "__relay/script", R"({
    "account": {"access_token": "A9", "refresh_token": "R9"},
    "responses": [{"method": "POST", "endpoint": "api/v1/customer/recharge", "status": 400,
                   "json": {"code": 400, "reason": "CARD_USED"}, "headers": [["Retry-After", "30"]]}]
  })");
  ASSERT_EQ(applied.status, 200) << applied.body;
  EXPECT_EQ(send("POST", root + "api/v1/customer/recharge", R"({"code":"X"})",
                 {"Authorization: Bearer A9"})
                .body,
            R"({"code":400,"reason":"CARD_USED"})");
  // A method that is not a string makes the whole script invalid, answered with 400.
  EXPECT_EQ(send("POST", root + "__relay/script", R"({"responses": [{"method": 1}]})").status, 400);

  Reply listed = send("GET", root + "__relay/requests");
  auto parsed = parse_json(listed.body);
  ASSERT_TRUE(parsed.ok());
  ASSERT_EQ(parsed->size(), 1u);  // control calls are not recorded
  // The recorded body comes back as the raw request text in a JSON string, not as parsed JSON.
  EXPECT_EQ((*parsed)[0]["body"], R"({"code":"X"})");

  // Resetting over the control path also restores the model's default account, replacing the "A9"
  // token installed above.
  EXPECT_EQ(send("POST", root + "__relay/reset").status, 200);
  EXPECT_TRUE(relay->requests().empty());
  EXPECT_EQ(relay->model().account().access_token, "access-1");
}

TEST(TestRelay, UnknownEndpointsAnswerANonJsonNotFound) {
  auto relay = start_relay({.prefix = "relay"});
  ASSERT_TRUE(relay);
  // Cutting the last 6 characters, "relay/", from the base URL sends the request to the root,
  // outside the mount prefix.
  Reply outside = send("GET", relay->base_url().substr(0, relay->base_url().size() - 6) + "api/v1/keys");
  EXPECT_EQ(outside.status, 404);
  // No '{' anywhere shows the 404 is not a JSON envelope.
  EXPECT_EQ(outside.body.find('{'), std::string::npos);
}

}  // namespace
}  // namespace velloran::test_relay
