// request_activation against the test relay: the body it sends and how it
// reads every kind of answer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "relay/activation_exchange.h"
#include "relay/transport.h"
#include "relay_transport/support/relay_fixture.h"

namespace velloran {
namespace {

using test_relay::ScriptedResponse;

// Tests request_activation against the test relay from RelayFixture: the JSON body it builds, the
// request it sends, and the outcome it reads from each scripted answer. An outcome carries the
// HTTP status, the read envelope and a retry time, each taken separately. No outcome at all means
// no complete response arrived. The last test runs over HTTPS and writes the relay's root
// certificate to a temporary file so that a test client can trust it. The endpoint path has no
// leading slash, matching how the relay records it.
constexpr const char* kActivate = "api/v1/customer/activate";

class ActivationExchange : public RelayFixture {
 protected:
  // A failed URL is reported, but value_or("") still calls request_activation with an empty URL,
  // so the test goes on to its checks.
  std::optional<ActivationOutcome> activate(const ActivationFields& fields) {
    auto client = make_client();
    auto url = activation_url(relay->base_url());
    EXPECT_TRUE(url);
    return request_activation(*client, url.value_or(""), fields);
  }
};

// All five keys are always written, sorted by name. A none value is written as null, and texts are
// kept as given: untrimmed, empty kept, quotes escaped. Fields are passed as code, device id,
// email, verify code, password, so the last two swap places in the body.
TEST(ActivationBody, HoldsAllFiveKeysInOrderWithTextsAsGiven) {
  struct Case {
    ActivationFields fields;
    std::string body;
  };
  const Case cases[] = {
      {{"CARD-1", "dev-1", std::nullopt, std::nullopt, std::nullopt},
       R"({"code":"CARD-1","device_id":"dev-1","email":null,"password":null,"verify_code":null})"},
      {{" CARD-1 ", "\tdev ", "", "123456", "pass word"},
       R"({"code":" CARD-1 ","device_id":"\tdev ","email":"","password":"pass word","verify_code":"123456"})"},
      {{"卡\"1", "d", "a@qq.com", std::nullopt, std::nullopt},
       R"({"code":"卡\"1","device_id":"d","email":"a@qq.com","password":null,"verify_code":null})"},
  };
  for (const Case& c : cases) EXPECT_EQ(activation_body(c.fields), c.body);
}

// One POST goes out with a JSON body and no Authorization header. The relay's default answer
// carries the model account's api key.
TEST_F(ActivationExchange, SendsAPostWithoutAuthorization) {
  auto outcome = activate({"CARD-1", "dev-1", "a@qq.com", std::nullopt, "secret-pass"});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->status, 200);
  EXPECT_EQ(outcome->envelope.code, 0);
  ASSERT_TRUE(outcome->envelope.data);
  EXPECT_EQ(outcome->envelope.data->api_key, relay->model().account().api_key);
  EXPECT_FALSE(outcome->retry_after);

  auto requests = relay->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].endpoint, kActivate);
  EXPECT_EQ(requests[0].body,
            R"({"code":"CARD-1","device_id":"dev-1","email":"a@qq.com","password":"secret-pass","verify_code":null})");
  EXPECT_FALSE(requests[0].header("Authorization"));
  EXPECT_EQ(requests[0].header("Content-Type").value_or(""), "application/json");
}

// retry_after in the body counts only as a positive top-level integer; zero, negative, fractional,
// text and nested values give none. A Retry-After header is used when the body is a JSON envelope,
// but not when it is HTML. A body that is not a valid envelope gives INVALID_RESPONSE with no code
// and no data. Even then, a valid retry_after in it is still read. HTML with status 404 gives
// ENDPOINT_UNAVAILABLE, with the status as the code. A repeated key fails the envelope.
TEST_F(ActivationExchange, ReadsStatusEnvelopeAndRetryTimeIndependently) {
  auto with_header = [](ScriptedResponse r, const char* retry_after) {
    r.headers = {{"Retry-After", retry_after}};
    return r;
  };
  struct Case {
    const char* name;
    ScriptedResponse answer;
    uint16_t status;
    std::optional<uint64_t> retry_after;
    std::optional<int64_t> code;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"locked", ScriptedResponse::json(409, Json{{"code", 409}, {"reason", "REDEEM_CODE_LOCKED"}, {"retry_after", 5}}),
       409, 5, 409, "REDEEM_CODE_LOCKED"},
      {"retry_after 0", ScriptedResponse::text(409, R"({"code":409,"retry_after":0})", "application/json"), 409,
       std::nullopt, 409, std::nullopt},
      {"retry_after negative", ScriptedResponse::text(409, R"({"code":409,"retry_after":-5})", "application/json"),
       409, std::nullopt, 409, std::nullopt},
      {"retry_after fraction", ScriptedResponse::text(409, R"({"code":409,"retry_after":2.5})", "application/json"),
       409, std::nullopt, 409, std::nullopt},
      {"retry_after text", ScriptedResponse::text(409, R"({"code":409,"retry_after":"30"})", "application/json"),
       409, std::nullopt, 409, std::nullopt},
      {"retry_after nested", ScriptedResponse::text(409, R"({"code":409,"data":null,"x":{"retry_after":30}})",
                                                    "application/json"),
       409, std::nullopt, 409, std::nullopt},
      {"header folded", with_header(ScriptedResponse::json(429, Json{{"code", 429}, {"reason", "TOO_MANY"}}), "120"),
       429, 120, 429, "TOO_MANY"},
      {"header on html", with_header(ScriptedResponse::text(429, "<html>slow</html>"), "120"), 429, std::nullopt,
       std::nullopt, "INVALID_RESPONSE"},
      {"html 200", ScriptedResponse::text(200, "<html>ok</html>"), 200, std::nullopt, std::nullopt,
       "INVALID_RESPONSE"},
      {"html 404", ScriptedResponse::text(404, "<html>not found</html>"), 404, std::nullopt, 404,
       "ENDPOINT_UNAVAILABLE"},
      {"text code", ScriptedResponse::text(200, R"({"code":"SUCCESS","retry_after":10})", "application/json"), 200,
       10, std::nullopt, "INVALID_RESPONSE"},
      {"empty data", ScriptedResponse::text(409, R"({"code":409,"reason":"REDEEM_CODE_LOCKED","data":{}})",
                                            "application/json"),
       409, std::nullopt, std::nullopt, "INVALID_RESPONSE"},
      {"repeated code", ScriptedResponse::text(400, R"({"code":400,"code":401})", "application/json"), 400,
       std::nullopt, std::nullopt, "INVALID_RESPONSE"},
  };
  for (const Case& c : cases) {
    relay->reset();
    relay->script("POST", kActivate, c.answer);
    auto outcome = activate({"CARD-1", "dev-1", std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(outcome) << c.name;
    EXPECT_EQ(outcome->status, c.status) << c.name;
    EXPECT_EQ(outcome->retry_after, c.retry_after) << c.name;
    EXPECT_EQ(outcome->envelope.code, c.code) << c.name;
    EXPECT_EQ(outcome->envelope.reason, c.reason) << c.name;
    // Data is checked only in the invalid cases, because it must be empty whenever the envelope
    // failed.
    if (c.reason == "INVALID_RESPONSE") {
      EXPECT_FALSE(outcome->envelope.data) << c.name;
    }
  }
}

// A response cut off partway and a refused connection both give no outcome. The HTML answers
// above, by contrast, do give one.
TEST_F(ActivationExchange, NoAnswerIsNoResponse) {
  auto cut = ScriptedResponse::json(200, Json{{"code", 0}});
  cut.cut_off_after = 4;
  relay->script("POST", kActivate, cut);
  EXPECT_FALSE(activate({"CARD-1", "dev-1", std::nullopt, std::nullopt, std::nullopt}));

  std::string base = relay->base_url();
  relay.reset();  // connection refused from now on
  auto client = make_client();
  EXPECT_FALSE(request_activation(*client, activation_url(base).value_or(""),
                                  {"CARD-1", "dev-1", std::nullopt, std::nullopt, std::nullopt}));
}

// With the test root trusted, the request succeeds over TLS. A client without that root refuses
// the certificate, which gives no outcome, and the relay records no second request.
TEST(ActivationExchangeOverHttps, TrustsTheTestRootAndNothingElse) {
  auto started = test_relay::TestRelay::start({.https = true, .prefix = ""});
  ASSERT_TRUE(started.ok()) << started.error();
  auto& relay = *started.value();
  // mkdtemp replaces the X characters in place, so afterwards the array names the created folder.
  char folder_template[] = "/tmp/velloran-root-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::string root_path = std::string(folder_template) + "/root.pem";
  {
    // The temporary stream closes at the end of the statement, which flushes the certificate
    // before any client reads it.
    std::ofstream(root_path) << relay.ca_pem();
  }
  const ActivationFields fields{"CARD-1", "dev-1", "a@qq.com", std::nullopt, "secret-pass"};
  const std::string url = activation_url(relay.base_url()).value_or("");

  auto trusting = make_test_client_trusting(root_path);
  if (!trusting) GTEST_SKIP() << "only a test build can trust an extra root";
  auto outcome = request_activation(*trusting, url, fields);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->status, 200);
  EXPECT_TRUE(relay.requests().at(0).tls);

  // Without that root the relay's certificate is refused: no response.
  auto plain = make_test_client();
  EXPECT_FALSE(request_activation(*plain, url, fields));
  EXPECT_EQ(relay.requests().size(), 1u);
  std::filesystem::remove_all(folder_template);
}

}  // namespace
}  // namespace velloran
