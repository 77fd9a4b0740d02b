// Decoding the relay envelope: code, message, success and payload.
#include <cstdint>

#include <gtest/gtest.h>

#include "relay/envelope.h"

namespace velloran {
namespace {

// Named empties for table rows whose body gives no usable integer code or no text for the message.
constexpr std::optional<int64_t> kNoCode = std::nullopt;
const std::optional<std::string> kNoMessage = std::nullopt;

// A body that fails to parse gives no code, the message INVALID_RESPONSE and success false.
// Otherwise the code is read only from a JSON integer within int64, so 1.5, 200.0, 2e2 and 2^63
// give none. Keys are case-sensitive, and the wire success member is never read.
TEST(Envelope, CodeMessageAndSuccess) {
  const struct {
    const char* name;
    std::string body;
    std::optional<int64_t> code;
    // Expected message: the first text value among reason, a text code, message and error.message,
    // so a numeric reason is passed over and an empty reason still wins.
    std::optional<std::string> message;
    // Expected success: an integer code succeeds only as 0 or 200; without one, a text code fails
    // unless it is exactly SUCCESS or OK, and any other body succeeds.
    bool success;
  } cases[] = {
      {"empty body", "", kNoCode, "INVALID_RESPONSE", false},
      {"html page", "<html><body>502</body></html>", kNoCode, "INVALID_RESPONSE", false},
      {"truncated", R"({"code":0,"data":{)", kNoCode, "INVALID_RESPONSE", false},
      {"text after the value", R"({"code":0} x)", kNoCode, "INVALID_RESPONSE", false},
      {"byte-order mark", "\xEF\xBB\xBF{}", kNoCode, "INVALID_RESPONSE", false},
      {"white space around", " \n{\"code\":0}\r\n", 0, kNoMessage, true},
      {"code 0", R"({"code":0})", 0, kNoMessage, true},
      {"code 200", R"({"code":200})", 200, kNoMessage, true},
      {"code 201", R"({"code":201})", 201, kNoMessage, false},
      {"local failure body", R"({"code":-1,"reason":"SESSION_UNAVAILABLE"})", -1, "SESSION_UNAVAILABLE", false},
      {"smallest code", R"({"code":-9223372036854775808})", INT64_MIN, kNoMessage, false},
      {"outer message before error", R"({"message":"outer","error":{"message":"inner"}})", kNoCode, "outer", true},
      {"error message alone", R"({"error":{"message":"inner"}})", kNoCode, "inner", true},
      {"error not an object", R"({"error":"text"})", kNoCode, kNoMessage, true},
      {"error message not text", R"({"error":{"message":5}})", kNoCode, kNoMessage, true},
      {"text code SUCCESS", R"({"code":"SUCCESS"})", kNoCode, "SUCCESS", true},
      {"text code OK", R"({"code":"OK"})", kNoCode, "OK", true},
      {"text code in lower case", R"({"code":"success"})", kNoCode, "success", false},
      {"text code ok", R"({"code":"ok"})", kNoCode, "ok", false},
      {"text code 0", R"({"code":"0"})", kNoCode, "0", false},
      {"reason before text code", R"({"code":"SUCCESS","reason":"R"})", kNoCode, "R", true},
      {"text code before message", R"({"code":"FAIL","message":"m"})", kNoCode, "FAIL", false},
      {"empty reason counts", R"({"reason":"","message":"m"})", kNoCode, "", true},
      {"numeric reason skipped", R"({"reason":5,"code":"OK","message":"m"})", kNoCode, "OK", true},
      {"numeric reason skipped for message", R"({"reason":5,"message":"m"})", kNoCode, "m", true},
      {"code 1.5", R"({"code":1.5})", kNoCode, kNoMessage, true},
      {"code 200.0", R"({"code":200.0})", kNoCode, kNoMessage, true},
      {"code 2e2", R"({"code":2e2})", kNoCode, kNoMessage, true},
      {"code null", R"({"code":null})", kNoCode, kNoMessage, true},
      {"code true", R"({"code":true})", kNoCode, kNoMessage, true},
      {"code 2^63", R"({"code":9223372036854775808})", kNoCode, kNoMessage, true},
      {"code an object", R"({"code":{"v":1}})", kNoCode, kNoMessage, true},
      {"wire success is not read", R"({"code":0,"success":false})", 0, kNoMessage, true},
      {"keys are case-sensitive", R"({"Code":500,"Message":"m"})", kNoCode, kNoMessage, true},
      {"repeated code keeps the last", R"({"code":0,"code":500})", 500, kNoMessage, false},
      {"bare array", "[1,2]", kNoCode, kNoMessage, true},
      {"null body", "null", kNoCode, kNoMessage, true},
      {"text body", R"("SUCCESS")", kNoCode, kNoMessage, true},
  };
  // A repeated code keeps the last value here, so {"code":0,"code":500} fails as code 500, whereas
  // parse_activation_envelope rejects that body outright.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseEnvelope<Json> envelope = decode_json_data(c.body);
    EXPECT_EQ(envelope.code, c.code);
    EXPECT_EQ(envelope.message, c.message);
    EXPECT_EQ(envelope.success, c.success);
  }
}

// The payload is the data member when it exists, even as null, and otherwise the whole parsed
// body; only a body that fails to parse has none.
TEST(Envelope, PayloadIsDataOrTheWholeBody) {
  // decode_json_data shows which value each body hands to the payload reader.
  const struct {
    const char* name;
    std::string body;
    std::optional<std::string> payload;  // as JSON text; none: no payload
  } cases[] = {
      {"data member", R"({"code":0,"data":{"a":1}})", R"({"a":1})"},
      {"null data is present", R"({"code":0,"data":null})", "null"},
      {"no data member", R"({"code":0,"x":1})", R"({"code":0,"x":1})"},
      {"bare array", "[1]", "[1]"},
      {"null body", "null", "null"},
      {"not JSON", "oops", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseEnvelope<Json> envelope = decode_json_data(c.body);
    ASSERT_EQ(envelope.data.has_value(), c.payload.has_value());
    // Comparing serialized text also checks that member order is kept, as in the no-data case
    // where code still precedes x.
    if (envelope.data) EXPECT_EQ(write_json(*envelope.data), *c.payload);
  }
}

// Each decoder yields a payload only when the chosen value reads as its record, so null or text
// data gives none for any of them. Groups need an array, bare or under data. Usage and recharge
// accept every object payload here, even {"code":0} taken as the whole body, while the api-key,
// details and notification readers accept the items form.
TEST(Envelope, RecordPayloadsDecodeOrAreNone) {
  // Which bodies give each instance a payload (true) or none (false).
  const struct {
    const char* name;
    std::string body;
    // One flag per decoder, in the order the loop below checks them.
    bool api_keys, groups, switch_group, profile, usage, details, notifications, recharge, credentials;
  } cases[] = {
      {"data null", R"({"code":0,"data":null})", false, false, false, false, false, false, false, false, false},
      {"body null", "null", false, false, false, false, false, false, false, false, false},
      {"no data: the body is the payload", R"({"code":0})", false, false, false, false, true, false, false, true,
       false},
      {"data a text", R"({"code":0,"data":"x"})", false, false, false, false, false, false, false, false, false},
      {"empty item list", R"({"code":0,"data":{"items":[]}})", true, false, false, false, true, true, true, true,
       false},
      {"bare group array", R"([{"id":1,"name":"g","platform":"p","rate_multiplier":1}])", false, true, false, false,
       false, false, false, false, false},
      {"groups under data", R"({"data":[[1,"g",null,"p",1]]})", false, true, false, false, false, false, false,
       false, false},
      {"group list needs an array", R"({"data":{"items":[]}})", true, false, false, false, true, true, true, true,
       false},
      {"profile", R"({"code":0,"data":{"id":7}})", false, false, false, true, true, false, false, true, false},
      {"switch data", R"({"data":{"api_key_id":1,"group":[1,"g",null,"p",1]}})", false, false, true, false, true,
       false, false, true, false},
      {"credentials", R"({"code":0,"data":{"access_token":"a","api_key":"k"}})", false, false, false, false, true,
       false, false, true, true},
      {"not JSON", "<html>", false, false, false, false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_api_keys(c.body).data.has_value(), c.api_keys);
    EXPECT_EQ(decode_customer_groups(c.body).data.has_value(), c.groups);
    EXPECT_EQ(decode_switch_group_data(c.body).data.has_value(), c.switch_group);
    EXPECT_EQ(decode_customer_profile(c.body).data.has_value(), c.profile);
    EXPECT_EQ(decode_usage_data(c.body).data.has_value(), c.usage);
    EXPECT_EQ(decode_usage_details(c.body).data.has_value(), c.details);
    EXPECT_EQ(decode_notifications(c.body).data.has_value(), c.notifications);
    EXPECT_EQ(decode_recharge_data(c.body).data.has_value(), c.recharge);
    EXPECT_EQ(decode_activation_credentials(c.body).data.has_value(), c.credentials);
  }
}

// Code, message and success come from the body itself, so a payload that fails to read as usage
// details leaves them set: 403 is neither 0 nor 200, hence false, and the reason becomes the
// message.
TEST(Envelope, WrongPayloadKeepsCodeAndMessage) {
  ResponseEnvelope<UsageDetailsData> envelope = decode_usage_details(R"({"code":403,"reason":"DENIED","data":"x"})");
  EXPECT_EQ(envelope.code, 403);
  EXPECT_EQ(envelope.message, "DENIED");
  EXPECT_FALSE(envelope.success);
  EXPECT_FALSE(envelope.data.has_value());
}

TEST(Envelope, DecodedValuesReachThePayload) {
  // A bare array with no code is its own payload and counts as success; the object form leaves the
  // third group member empty, and rate_multiplier keeps the fraction 1.25.
  ResponseEnvelope<std::vector<CustomerGroup>> groups =
      decode_customer_groups(R"([{"id":1,"name":"g","platform":"p","rate_multiplier":1.25}])");
  ASSERT_TRUE(groups.data.has_value());
  ASSERT_EQ(groups.data->size(), 1u);
  EXPECT_EQ((*groups.data)[0], (CustomerGroup{1, "g", std::nullopt, "p", 1.25}));
  EXPECT_TRUE(groups.success);

  ResponseEnvelope<RechargeData> recharge = decode_recharge_data(R"({"code":0,"data":{"expires_at":"2030"}})");
  ASSERT_TRUE(recharge.data.has_value());
  EXPECT_EQ(recharge.data->expires_at, "2030");

  // A parsed body keeps the last of a repeated key, also inside the payload.
  ResponseEnvelope<ActivationCredentials> signin =
      decode_activation_credentials(R"({"code":0,"data":{"access_token":"a","api_key":"k1","api_key":"k2"}})");
  // Unlike parse_activation_envelope, which rejects a repeated api_key in data, this decoder reads
  // k2.
  ASSERT_TRUE(signin.data.has_value());
  EXPECT_EQ(signin.data->api_key, "k2");

  // decode_envelope takes the record type as a template argument; RefreshedCredentials needs all
  // three fields present, and here the data member supplies them.
  ResponseEnvelope<RefreshedCredentials> refresh =
      decode_envelope<RefreshedCredentials>(R"({"code":0,"data":{"access_token":"a","refresh_token":"r","expires_in":60}})");
  ASSERT_TRUE(refresh.data.has_value());
  EXPECT_EQ(*refresh.data, (RefreshedCredentials{"a", "r", 60}));
}

}  // namespace
}  // namespace velloran
