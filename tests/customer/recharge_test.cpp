// recharge_customer against the test relay: its own input checks, the
// trimmed card code, and answers that need no payload.
#include "customer/recharge.h"

#include <gtest/gtest.h>

#include "customer/support/account_commands_fixture.h"

namespace velloran {
namespace {

using test_relay::ScriptedResponse;

// The endpoint path as the relay records it, used to script the answers in the second test.
constexpr const char* kRecharge = "api/v1/customer/recharge";
// The exact result text for any input the command rejects itself: status and code 400, reason
// INVALID_REQUEST, and the recharge data key expiresAt as null.
constexpr const char* kRejected =
    R"({"success":false,"status":400,"code":400,"reason":"INVALID_REQUEST","expiresAt":null})";

// Builds `times` copies of `piece`. The Chinese character used below is three bytes in UTF-8, so
// 21 copies are 63 bytes and 22 are 66, on either side of the 64-byte limit that the 64 and 65 'C'
// cases also test.
std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Each case either reaches the relay exactly once, with the trimmed code and the session's bearer
// token, or is rejected with kRejected before the credential store is read or connected and before
// any request is sent.
TEST_F(AccountCommandsTest, RechargeChecksCodeAndAccountBeforeTheStore) {
  struct Case {
    const char* name;
    std::string account;
    std::string code;
    bool accepted;
    std::string sent_code;
  };
  // Blanks around the card code are trimmed, including U+3000 and U+00A0. Account ids are taken as
  // given, so a leading or trailing blank, an underscore, 65 characters or an empty id all reject.
  const Case cases[] = {
      {"plain", kAccount, "CARD-1", true, "CARD-1"},
      {"blanks around the code", kAccount, " \t\u3000CARD-1\u00A0\n", true, "CARD-1"},
      {"64 bytes", kAccount, std::string(64, 'C'), true, std::string(64, 'C')},
      {"21 Chinese characters", kAccount, repeat("卡", 21), true, repeat("卡", 21)},
      {"22 Chinese characters", kAccount, repeat("卡", 22), false, ""},
      {"65 bytes", kAccount, std::string(65, 'C'), false, ""},
      {"empty code", kAccount, "", false, ""},
      {"blanks only", kAccount, " \u3000\t", false, ""},
      {"underscore in account", "acct_1", "CARD-1", false, ""},
      {"65-character account", std::string(65, 'a'), "CARD-1", false, ""},
      {"empty account", "", "CARD-1", false, ""},
      {"blank before account", " acct-1", "CARD-1", false, ""},
      {"blank after account", "acct-1 ", "CARD-1", false, ""},
  };
  // One session serves every case, so the loop measures store and relay activity as differences
  // from before each call.
  store_session(relay_session());
  for (const Case& c : cases) {
    // Reads and connects are summed, so a rejected input must use the credential store in neither
    // way.
    int reads = credentials.reads + credentials.connects;
    size_t sent = relay->requests().size();
    std::string result = recharge_customer(services(), {c.account, c.code});
    if (c.accepted) {
      EXPECT_EQ(result, R"({"success":true,"status":200,"code":0,"reason":null,"expiresAt":"2030-01-01T00:00:00Z"})")
          << c.name;
      ASSERT_EQ(relay->requests().size(), sent + 1) << c.name;
      // The expected body goes through the same JSON writer, so only the "code" key and the
      // trimmed value are compared, not the formatting.
      Json body = Json::object();
      body["code"] = c.sent_code;
      EXPECT_EQ(relay->requests().back().body, write_json(body)) << c.name;
      EXPECT_EQ(relay->requests().back().header("Authorization").value_or(""), "Bearer access-1") << c.name;
    } else {
      EXPECT_EQ(result, kRejected) << c.name;
      EXPECT_EQ(credentials.reads + credentials.connects, reads) << c.name;
      EXPECT_EQ(relay->requests().size(), sent) << c.name;
    }
  }
}

// The expiry is taken from data.expires_at, or else from a top-level expires_at. A non-string
// expiry or no expiry gives null without failing. Code 1 on HTTP 200 fails with REQUEST_FAILED, a
// server reason is passed through, and a non-JSON body gives INVALID_RESPONSE with no code key.
TEST_F(AccountCommandsTest, RechargeSucceedsWithOrWithoutAnExpiry) {
  struct Case {
    const char* name;
    ScriptedResponse response;
    std::string expected;
  };
  const Case cases[] = {
      {"expiry in data", ScriptedResponse::json(200, Json{{"code", 0}, {"data", {{"expires_at", "2031-02-03"}}}}),
       R"({"success":true,"status":200,"code":0,"reason":null,"expiresAt":"2031-02-03"})"},
      {"expiry at the top level", ScriptedResponse::json(200, Json{{"code", 0}, {"expires_at", "2032-01-01"}}),
       R"({"success":true,"status":200,"code":0,"reason":null,"expiresAt":"2032-01-01"})"},
      {"no data", ScriptedResponse::json(200, Json{{"code", 0}}),
       R"({"success":true,"status":200,"code":0,"reason":null,"expiresAt":null})"},
      {"expiry of the wrong type", ScriptedResponse::json(200, Json{{"code", 0}, {"data", {{"expires_at", 5}}}}),
       R"({"success":true,"status":200,"code":0,"reason":null,"expiresAt":null})"},
      {"code 1", ScriptedResponse::json(200, Json{{"code", 1}}),
       R"({"success":false,"status":200,"code":1,"reason":"REQUEST_FAILED","expiresAt":null})"},
      {"card used", ScriptedResponse::json(400, Json{{"code", 400}, {"reason", "CARD_USED"}}),
       R"({"success":false,"status":400,"code":400,"reason":"CARD_USED","expiresAt":null})"},
      {"HTML on 500", ScriptedResponse::text(500, "<html>error</html>"),
       R"({"success":false,"status":500,"reason":"INVALID_RESPONSE","expiresAt":null})"},
  };
  store_session(relay_session());
  for (const Case& c : cases) {
    // Each case scripts its own answer for the recharge endpoint before the call and reuses the
    // stored session.
    relay->script("POST", kRecharge, c.response);
    EXPECT_EQ(recharge_customer(services(), {kAccount, "CARD-1"}), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace velloran
