// get_customer_api_key, get_customer_groups and switch_customer_api_key_group
// against the test relay.
#include "customer/api_key_commands.h"

#include <gtest/gtest.h>

#include "customer/support/account_commands_fixture.h"

namespace velloran {
namespace {

using test_relay::ScriptedResponse;

// Endpoint paths as the relay's script table keys them, with no leading slash and no /relay
// prefix; the recorded request targets checked below carry both.
constexpr const char* kKeys = "api/v1/keys";
constexpr const char* kGroups = "api/v1/customer/groups";

// Builds a group in the relay's snake_case form; the expected answers show the command writes it
// back in camelCase, so rate_multiplier becomes rateMultiplier and a null description stays null.
Json group_json(int64_t id, const char* name) {
  return Json{{"id", id}, {"name", name}, {"description", nullptr}, {"platform", "openai"}, {"rate_multiplier", 1.5}};
}

// The group member is added only when a non-null group is passed. With the default, the key object
// has no group field at all, and the command then answers "group":null.
Json key_json(int64_t id, const char* name, const char* status, Json group = nullptr) {
  Json key{{"id", id}, {"name", name}, {"status", status}};
  if (!group.is_null()) key["group"] = std::move(group);
  return key;
}

// Wraps key items in the keys endpoint's reply shape: code 0 with the list under data.items.
Json keys_envelope(Json items) { return Json{{"code", 0}, {"data", {{"items", std::move(items)}}}}; }

// Name and status must match exactly. Of the eight keys only ids 1 and 6 survive: a capitalised
// status, a leading or trailing blank on either field, another name and a disabled status each
// drop a key. The kept keys stay in input order.
TEST(FilterCustomerApiKeys, KeepsActiveClientKeysInOrder) {
  auto key = [](int64_t id, std::string name, std::string status) {
    RawApiKey k;
    k.id = id;
    k.name = std::move(name);
    k.status = std::move(status);
    return k;
  };
  std::vector<RawApiKey> keys = {
      key(1, "客户客户端", "active"),  key(2, "客户客户端", "Active"),   key(3, "客户客户端 ", "active"),
      key(4, "other", "active"),       key(5, "客户客户端", "disabled"), key(6, "客户客户端", "active"),
      key(7, " 客户客户端", "active"), key(8, "客户客户端", "active "),
  };
  std::vector<RawApiKey> kept = filter_customer_api_keys(keys);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].id, 1);
  EXPECT_EQ(kept[1].id, 6);
}

// A key is returned only when exactly one active key has the exact client name. No key, two keys,
// or a near-miss name or status all give CUSTOMER_API_KEY_NOT_UNIQUE, with success false but the
// relay's status 200 and code 0 kept.
TEST_F(AccountCommandsTest, TheApiKeyIsTheOneActiveClientKey) {
  struct Case {
    const char* name;
    Json body;
    std::string expected;
  };
  const char* kNotUnique =
      R"({"success":false,"status":200,"code":0,"reason":"CUSTOMER_API_KEY_NOT_UNIQUE","apiKey":null})";
  // A single item without a status fails the whole reply, even when a valid client key sits beside
  // it. When the reply has no code, the answer leaves the code field out instead of writing null.
  const Case cases[] = {
      {"one key with its group",
       keys_envelope(Json::array({key_json(42, "客户客户端", "active", group_json(7, "std"))})),
       R"({"success":true,"status":200,"code":0,"reason":null,"apiKey":{"id":42,"group":{"id":7,"name":"std","description":null,"platform":"openai","rateMultiplier":1.5}}})"},
      {"one key without a group", keys_envelope(Json::array({key_json(42, "客户客户端", "active")})),
       R"({"success":true,"status":200,"code":0,"reason":null,"apiKey":{"id":42,"group":null}})"},
      {"other active keys beside it",
       keys_envelope(Json::array(
           {key_json(1, "ci", "active"), key_json(42, "客户客户端", "active"), key_json(2, "客户客户端", "revoked")})),
       R"({"success":true,"status":200,"code":0,"reason":null,"apiKey":{"id":42,"group":null}})"},
      {"no key", keys_envelope(Json::array()), kNotUnique},
      {"two client keys",
       keys_envelope(Json::array({key_json(1, "客户客户端", "active"), key_json(2, "客户客户端", "active")})),
       kNotUnique},
      {"status in another case", keys_envelope(Json::array({key_json(1, "客户客户端", "Active")})), kNotUnique},
      {"name with a trailing blank", keys_envelope(Json::array({key_json(1, "客户客户端 ", "active")})), kNotUnique},
      {"no payload", Json{{"code", 0}, {"data", nullptr}}, kNotUnique},
      {"a key without status",
       keys_envelope(Json::array({key_json(42, "客户客户端", "active"), Json{{"id", 2}, {"name", "x"}}})), kNotUnique},
      {"without code", Json{{"data", {{"items", Json::array({key_json(42, "客户客户端", "active")})}}}},
       R"({"success":true,"status":200,"reason":null,"apiKey":{"id":42,"group":null}})"},
  };
  // One stored session serves every case. Each pass rescripts the keys endpoint, so the next call
  // sees that case's body.
  store_session(relay_session());
  for (const Case& c : cases) {
    relay->script("GET", kKeys, ScriptedResponse::json(200, c.body));
    EXPECT_EQ(get_customer_api_key(services(), {kAccount}), c.expected) << c.name;
  }
  // Only the first page of at most 100 keys is asked for.
  for (const auto& request : relay->requests()) {
    // Every recorded request asks for page 1 with a fixed page size of 100 and carries the stored
    // session's access token as a bearer token.
    EXPECT_EQ(request.query, "page=1&page_size=100");
    EXPECT_EQ(request.target, "/relay/api/v1/keys?page=1&page_size=100");
    EXPECT_EQ(request.header("Authorization").value_or(""), "Bearer access-1");
  }
}

// The stored base URL's own query and fragment are dropped from the target, and only the fixed
// paging query is sent.
TEST_F(AccountCommandsTest, TheKeyQueryIsTheOnlyQueryEvenWhenTheBaseUrlHasOne) {
  CustomerSession session = relay_session();
  session.base_url += "?page=9&x=1#part";
  store_session(session);
  // Nothing is scripted here, so the relay answers from its model, and only the success prefix is
  // checked.
  EXPECT_TRUE(get_customer_api_key(services(), {kAccount}).starts_with(R"({"success":true,)"));
  ASSERT_EQ(relay->requests().size(), 1u);
  EXPECT_EQ(relay->requests()[0].target, "/relay/api/v1/keys?page=1&page_size=100");
}

// Items keep the relay's order, 8 before 7, and are read from either an envelope or a bare array.
// A bare array has no code, so the answer omits the code field.
TEST_F(AccountCommandsTest, GroupsComeInTheRelaysOrder) {
  struct Case {
    const char* name;
    ScriptedResponse response;
    std::string expected;
  };
  const std::string two_groups =
      R"([{"id":8,"name":"fast","description":null,"platform":"openai","rateMultiplier":1.5},)"
      R"({"id":7,"name":"std","description":null,"platform":"openai","rateMultiplier":1.5}])";
  // A text code "OK" counts as success but is not echoed. Code 200 also counts, and status 201 is
  // passed through. Null data, or a single group whose id is a string, turns the whole reply into
  // INVALID_RESPONSE with items null, not a partial list.
  const Case cases[] = {
      {"envelope",
       ScriptedResponse::json(200,
                              Json{{"code", 0}, {"data", Json::array({group_json(8, "fast"), group_json(7, "std")})}}),
       R"({"success":true,"status":200,"code":0,"reason":null,"items":)" + two_groups + "}"},
      {"bare array", ScriptedResponse::json(200, Json::array({group_json(8, "fast"), group_json(7, "std")})),
       R"({"success":true,"status":200,"reason":null,"items":)" + two_groups + "}"},
      {"text code OK", ScriptedResponse::json(200, Json{{"code", "OK"}, {"data", Json::array()}}),
       R"({"success":true,"status":200,"reason":null,"items":[]})"},
      {"code 200", ScriptedResponse::json(201, Json{{"code", 200}, {"data", Json::array()}}),
       R"({"success":true,"status":201,"code":200,"reason":null,"items":[]})"},
      {"empty list", ScriptedResponse::json(200, Json{{"code", 0}, {"data", Json::array()}}),
       R"({"success":true,"status":200,"code":0,"reason":null,"items":[]})"},
      {"data null", ScriptedResponse::json(200, Json{{"code", 0}, {"data", nullptr}}),
       R"({"success":false,"status":200,"code":0,"reason":"INVALID_RESPONSE","items":null})"},
      {"one malformed group",
       ScriptedResponse::json(200,
                              Json{{"code", 0}, {"data", Json::array({group_json(8, "fast"), Json{{"id", "7"}}})}}),
       R"({"success":false,"status":200,"code":0,"reason":"INVALID_RESPONSE","items":null})"},
  };
  store_session(relay_session());
  for (const Case& c : cases) {
    relay->script("GET", kGroups, c.response);
    EXPECT_EQ(get_customer_groups(services(), {kAccount}), c.expected) << c.name;
  }
}

// Ids below 1 are refused with a local 400 INVALID_REQUEST before the account is looked up. The
// account name does not exist, yet that is never reported, and INT64_MIN shows the bound holds at
// the extreme.
TEST_F(AccountCommandsTest, SwitchRejectsIdsBelowOneBeforeReadingTheStore) {
  const std::pair<int64_t, int64_t> ids[] = {{0, 7}, {-1, 7}, {42, 0}, {42, -5}, {INT64_MIN, INT64_MIN}};
  for (const auto& [key, group] : ids) {
    EXPECT_EQ(switch_customer_api_key_group(services(), {"no-such-account", key, group}),
              R"({"success":false,"status":400,"code":400,"reason":"INVALID_REQUEST","apiKeyId":null,"group":null})")
        << key << " " << group;
  }
  // No credential store connect or read and no relay request happened for any of the refused
  // pairs.
  EXPECT_EQ(credentials.connects + credentials.reads, 0);
  EXPECT_TRUE(relay->requests().empty());
}

// The answer reports the key id and group the relay returns, 43 and group 9, not the key id 42
// that was asked for.
TEST_F(AccountCommandsTest, SwitchAnswersWithTheKeyAndGroupTheRelayConfirms) {
  store_session(relay_session());
  relay->script(
      "PUT", "api/v1/customer/api-keys/42/group",
      ScriptedResponse::json(200, Json{{"code", 0}, {"data", {{"api_key_id", 43}, {"group", group_json(9, "new")}}}}));
  EXPECT_EQ(switch_customer_api_key_group(services(), {kAccount, 42, 9}),
            R"({"success":true,"status":200,"code":0,"reason":null,"apiKeyId":43,)"
            R"("group":{"id":9,"name":"new","description":null,"platform":"openai","rateMultiplier":1.5}})");
  auto requests = relay->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].target, "/relay/api/v1/customer/api-keys/42/group");
  // The key id travels only in the path, and the group id only in the JSON body.
  EXPECT_EQ(requests[0].body, R"({"group_id":9})");
  EXPECT_EQ(requests[0].header("Content-Type").value_or(""), "application/json");

  // Large ids travel as written, in decimal.
  switch_customer_api_key_group(services(), {kAccount, INT64_MAX, INT64_MAX});
  // INT64_MAX is written as its full decimal digits in both the path and the body, with no
  // overflow and no exponent form.
  EXPECT_EQ(relay->requests().back().target, "/relay/api/v1/customer/api-keys/9223372036854775807/group");
  EXPECT_EQ(relay->requests().back().body, R"({"group_id":9223372036854775807})");

  // A null data, or data holding api_key_id without a group, gives INVALID_RESPONSE with both
  // fields null. The id 43 the relay did send is dropped too.
  for (const Json& data : {Json(nullptr), Json{{"api_key_id", 43}}}) {
    relay->script("PUT", "api/v1/customer/api-keys/42/group",
                  ScriptedResponse::json(200, Json{{"code", 0}, {"data", data}}));
    EXPECT_EQ(switch_customer_api_key_group(services(), {kAccount, 42, 9}),
              R"({"success":false,"status":200,"code":0,"reason":"INVALID_RESPONSE","apiKeyId":null,"group":null})")
        << data.dump();
  }
}

}  // namespace
}  // namespace velloran
