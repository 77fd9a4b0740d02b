// get_customer_profile, get_usage and get_usage_details against the test relay.
#include "customer/profile_usage_commands.h"

#include <gtest/gtest.h>

#include "customer/support/account_commands_fixture.h"

namespace velloran {
namespace {

using test_relay::ScriptedResponse;

// Tests the profile and usage commands against the test relay. A profile is accepted only with an
// id of at least one, and its missing booleans read as false. Usage is asked for with the
// session's API key and is never renewed. Keys that would break the header are refused before any
// request is made, and usage needs a known remaining amount. Usage details always ask for the
// newest page with the access token and reshape each row, dropping rows whose id cannot be used.
constexpr const char* kMe = "api/v1/customer/me";
constexpr const char* kUsage = "v1/usage";
constexpr const char* kDetails = "api/usage/details";

TEST_F(AccountCommandsTest, TheProfileNeedsAnIdOfAtLeastOne) {
  struct Case {
    const char* name;
    Json data;
    std::string expected;
  };
  // Missing booleans and email default to false and null, but an id of zero, a negative id, a
  // missing id or null data fail the whole answer.
  const Case cases[] = {
      {"full profile",
       Json{{"id", 1},
            {"username", "u"},
            {"email", "a@qq.com"},
            {"email_verified", true},
            {"binding_required", false},
            {"can_bind_email", true}},
       R"({"success":true,"status":200,"code":0,"reason":null,"profile":{"id":1,"username":"u","email":"a@qq.com",)"
       R"("email_verified":true,"binding_required":false,"can_bind_email":true}})"},
      {"without the booleans", Json{{"id", 5}, {"username", nullptr}},
       R"({"success":true,"status":200,"code":0,"reason":null,"profile":{"id":5,"username":null,"email":null,)"
       R"("email_verified":false,"binding_required":false,"can_bind_email":false}})"},
      {"id 0", Json{{"id", 0}},
       R"({"success":false,"status":200,"code":0,"reason":"INVALID_RESPONSE","profile":null})"},
      {"negative id", Json{{"id", -3}},
       R"({"success":false,"status":200,"code":0,"reason":"INVALID_RESPONSE","profile":null})"},
      {"without id", Json{{"username", "u"}},
       R"({"success":false,"status":200,"code":0,"reason":"INVALID_RESPONSE","profile":null})"},
      {"data null", nullptr, R"({"success":false,"status":200,"code":0,"reason":"INVALID_RESPONSE","profile":null})"},
  };
  store_session(relay_session());
  for (const Case& c : cases) {
    relay->script("GET", kMe, ScriptedResponse::json(200, Json{{"code", 0}, {"data", c.data}}));
    EXPECT_EQ(get_customer_profile(services(), {kAccount}), c.expected) << c.name;
  }
}

TEST_F(AccountCommandsTest, FetchCustomerProfileGivesTheRecord) {
  store_session(relay_session());
  // The structured form of the profile call; the 1001 id and the email are the relay model's
  // default customer.
  CustomerCommandResult result = fetch_customer_profile(services(), kAccount);
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.code, 0);
  ASSERT_TRUE(result.profile);
  EXPECT_EQ(result.profile->id, 1001);
  EXPECT_EQ(result.profile->email, "customer@qq.com");
}

TEST_F(AccountCommandsTest, UsageIsAskedForWithTheApiKeyAndNeverRenewed) {
  store_session(relay_session());
  // Figures from the relay model's default balance account: 12.5 remaining with nothing used, and
  // hasQuota false because it is in balance mode.
  EXPECT_EQ(get_usage(services(), {kAccount}),
            R"({"success":true,"status":200,"code":0,"reason":null,"usage":{"quota":12.5,"used":0.0,)"
            R"("remaining":12.5,"hasQuota":false,"unit":"USD","mode":"balance","planName":null}})");
  auto requests = relay->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/relay/v1/usage");
  EXPECT_EQ(requests[0].header("Authorization").value_or(""), "Bearer sk-test-0001");
  EXPECT_EQ(requests[0].header("Accept").value_or(""), "application/json");
  EXPECT_EQ(requests[0].body, "");

  // An API key the relay no longer takes: its 401 is the answer.
  relay->reset();
  CustomerSession session = relay_session();
  session.api_key = "sk-expired";
  store_session(session);
  EXPECT_EQ(get_usage(services(), {kAccount}),
            R"({"success":false,"status":401,"code":401,"reason":"token expired","usage":null})");
  EXPECT_EQ(relay->requests().size(), 1u);
  EXPECT_EQ(relay->count("POST", "api/v1/auth/refresh"), 0);
  EXPECT_EQ(credentials.reads, 2);  // the two loads only
}

TEST_F(AccountCommandsTest, AnApiKeyThatWouldBreakTheHeaderIsNeverSent) {
  // A CR LF pair, a trailing newline and an embedded NUL each give NETWORK_ERROR with status 0,
  // and none of them reaches the relay.
  for (const std::string& key :
       {std::string("sk-1\r\nX-Injected: 1"), std::string("sk-1\n"), std::string("sk-\0-1", 6)}) {
    CustomerSession session = relay_session();
    session.api_key = key;
    store_session(session);
    EXPECT_EQ(get_usage(services(), {kAccount}),
              R"({"success":false,"status":0,"reason":"NETWORK_ERROR","usage":null})");
  }
  EXPECT_TRUE(relay->requests().empty());
}

TEST_F(AccountCommandsTest, UsageNeedsAKnownRemainingAmount) {
  struct Case {
    const char* name;
    Json data;
    std::string expected;
  };
  const char* kInvalid = R"({"success":false,"status":200,"code":0,"reason":"INVALID_RESPONSE","usage":null})";
  // The quota form sets hasQuota and turns its figures into doubles; isValid false is rejected
  // even with a remaining amount, and a balance alone without remaining is rejected too.
  const Case cases[] = {
      {"quota",
       Json{{"mode", "quota"},
            {"planName", "pro"},
            {"quota", {{"limit", 100}, {"used", 40}, {"remaining", 60}, {"unit", "CNY"}}}},
       R"({"success":true,"status":200,"code":0,"reason":null,"usage":{"quota":100.0,"used":40.0,)"
       R"("remaining":60.0,"hasQuota":true,"unit":"CNY","mode":"quota","planName":"pro"}})"},
      {"not valid", Json{{"isValid", false}, {"remaining", 5}}, kInvalid},
      {"no remaining amount", Json{{"balance", 5}}, kInvalid},
      {"data null", nullptr, kInvalid},
  };
  store_session(relay_session());
  for (const Case& c : cases) {
    relay->script("GET", kUsage, ScriptedResponse::json(200, Json{{"code", 0}, {"data", c.data}}));
    EXPECT_EQ(get_usage(services(), {kAccount}), c.expected) << c.name;
  }
}

TEST_F(AccountCommandsTest, UsageDetailsAlwaysAskForTheNewestPage) {
  struct Case {
    const char* name;
    Json data;
    std::string expected;
  };
  // Numeric ids become text and tokens become doubles, with missing fields null or 0.0. Rows whose
  // id is null, empty or false are dropped, but a row with no id member fails the whole answer.
  const Case cases[] = {
      {"two rows",
       parse_json(R"({"items":[{"id":9,"model":"m1","created_at":"t1","input_tokens":10,"output_tokens":2.5},)"
                  R"({"id":"r-2","model":"m2"}]})")
           .value(),
       R"({"success":true,"status":200,"code":0,"reason":null,"items":[)"
       R"({"id":"9","model":"m1","createdAt":"t1","inputTokens":10.0,"outputTokens":2.5},)"
       R"({"id":"r-2","model":"m2","createdAt":null,"inputTokens":0.0,"outputTokens":0.0}]})"},
      {"empty list", Json{{"items", Json::array()}},
       R"({"success":true,"status":200,"code":0,"reason":null,"items":[]})"},
      {"rows without a usable id",
       parse_json(R"({"items":[{"id":null,"model":"m"},{"id":"","model":"m"},{"id":false,"model":"m"}]})").value(),
       R"({"success":true,"status":200,"code":0,"reason":null,"items":[]})"},
      {"a row without id", parse_json(R"({"items":[{"id":1,"model":"m"},{"model":"m"}]})").value(),
       R"({"success":false,"status":200,"code":0,"reason":"INVALID_RESPONSE","items":null})"},
      {"data null", nullptr, R"({"success":false,"status":200,"code":0,"reason":"INVALID_RESPONSE","items":null})"},
  };
  store_session(relay_session());
  for (const Case& c : cases) {
    relay->script("POST", kDetails, ScriptedResponse::json(200, Json{{"code", 0}, {"data", c.data}}));
    EXPECT_EQ(get_usage_details(services(), {kAccount}), c.expected) << c.name;
  }
  // Every request across all rows asks for before_id 0, the newest page, with the bearer access
  // token.
  for (const auto& request : relay->requests()) {
    EXPECT_EQ(request.body, R"({"before_id":0})");
    EXPECT_EQ(request.header("Content-Type").value_or(""), "application/json");
    EXPECT_EQ(request.header("Authorization").value_or(""), "Bearer access-1");
  }
}

}  // namespace
}  // namespace velloran
