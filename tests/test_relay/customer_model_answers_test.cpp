// The customer model's default answers, read by the client's own decoders and
// page conversions: every endpoint's default must be an answer the client
// accepts, or tests that rely on the defaults would see INVALID_RESPONSE.
#include <gtest/gtest.h>

#include <functional>

#include "customer/api_key_commands.h"
#include "relay/credential_records.h"
#include "relay/envelope.h"
#include "relay/page_items.h"
#include "test_relay/customer_model.h"

namespace velloran::test_relay {
namespace {

// Endpoints are given without a leading slash, as the relay records them, and the target adds it
// back. An empty bearer sends no Authorization header at all, which is how the kNone cases are
// built.
RecordedRequest request(std::string method, std::string endpoint, std::string bearer, std::string body = "") {
  RecordedRequest out;
  out.method = std::move(method);
  out.endpoint = std::move(endpoint);
  out.target = "/" + out.endpoint;
  if (!bearer.empty()) out.headers.emplace_back("Authorization", "Bearer " + bearer);
  out.body = std::move(body);
  return out;
}

// True when the body reads as a successful envelope whose payload the client
// turns into what it shows.
using Accepts = std::function<bool(std::string_view body)>;

// All three must hold: an envelope with code 0 but no data, or with data but success false, does
// not count.
template <class T>
bool successful(const ResponseEnvelope<T>& envelope) {
  return envelope.success && envelope.code == 0 && envelope.data.has_value();
}

// Every case must get status 200 and pass its own check, because tests that keep the defaults
// depend on each endpoint decoding cleanly.
TEST(CustomerModelAnswers, EveryDefaultAnswerIsOneTheClientAccepts) {
  struct Case {
    const char* method;
    const char* endpoint;
    // Chooses which credential goes after "Bearer ": the access token, the API key, or none.
    enum { kNone, kAccess, kApiKey } auth;
    const char* body;
    Accepts accepts;
  };
  const Case cases[] = {
      {"GET", "api/v1/keys", Case::kAccess, "",
       [](std::string_view body) {
         auto envelope = decode_api_keys(body);
         // The default key list must keep exactly one item after the client's own filtering, and
         // that item must carry a group.
         return successful(envelope) && filter_customer_api_keys(envelope.data->items).size() == 1 &&
                filter_customer_api_keys(envelope.data->items)[0].group.has_value();
       }},
      {"GET", "api/v1/customer/groups", Case::kAccess, "",
       [](std::string_view body) {
         auto envelope = decode_customer_groups(body);
         return successful(envelope) && !envelope.data->empty();
       }},
      {"PUT", "api/v1/customer/api-keys/42/group", Case::kAccess, R"({"group_id":8})",
       [](std::string_view body) {
         // The answer must echo the key id from the path and the group id from the body.
         auto envelope = decode_switch_group_data(body);
         return successful(envelope) && envelope.data->api_key_id == 42 && envelope.data->group.id == 8;
       }},
      {"GET", "api/v1/customer/me", Case::kAccess, "",
       [](std::string_view body) {
         auto envelope = decode_customer_profile(body);
         return successful(envelope) && envelope.data->id >= 1;
       }},
      {"GET", "v1/usage", Case::kApiKey, "",
       [](std::string_view body) {
         auto envelope = decode_usage_data(body);
         // Decoding alone is not enough: the usage data must also convert into the figures the
         // client shows.
         return successful(envelope) && usage_from_data(*envelope.data).has_value();
       }},
      {"POST", "api/usage/details", Case::kAccess, R"({"before_id":0})",
       [](std::string_view body) {
         auto envelope = decode_usage_details(body);
         return successful(envelope) && usage_detail_items(envelope.data->items).size() == 1;
       }},
      {"GET", "api/notifications", Case::kAccess, "",
       [](std::string_view body) {
         auto envelope = decode_notifications(body);
         return successful(envelope) && notification_items(envelope.data->items).size() == 1;
       }},
      {"POST", "api/notifications/read", Case::kAccess, R"({"ids":["3"]})",
       [](std::string_view body) { return successful(decode_json_data(body)); }},
      {"POST", "api/v1/customer/recharge", Case::kAccess, R"({"code":"CARD-2"})",
       [](std::string_view body) {
         auto envelope = decode_recharge_data(body);
         return successful(envelope) && envelope.data->expires_at.has_value();
       }},
      {"POST", "api/v1/customer/email/send-code", Case::kNone, R"({"email":"customer@qq.com"})",
       [](std::string_view body) {
         auto envelope = decode_json_data(body);
         return successful(envelope) && envelope.data->is_object() && envelope.data->contains("expires_in");
       }},
      {"POST", "api/v1/auth/logout", Case::kAccess, "{}",
       [](std::string_view body) { return successful(decode_json_data(body)); }},
      {"POST", "api/v1/auth/refresh", Case::kNone, R"({"refresh_token":"refresh-1"})",
       [](std::string_view body) { return successful(decode_envelope<RefreshedCredentials>(body)); }},
      {"POST", "api/v1/customer/login", Case::kNone,
       R"({"email":"customer@qq.com","password":"correct-horse-1"})",
       [](std::string_view body) {
         auto envelope = decode_activation_credentials(body);
         // Sign-in must carry the user and an expiry, not only the tokens.
         return successful(envelope) && envelope.data->user.has_value() && envelope.data->expires_in.has_value();
       }},
      {"POST", "api/v1/customer/email/bind", Case::kAccess, R"({"email":"customer@qq.com"})",
       [](std::string_view body) { return successful(decode_activation_credentials(body)); }},
      {"POST", "api/v1/customer/activate", Case::kNone, R"({"code":"CARD-1"})",
       [](std::string_view body) {
         // Activation goes through its own parser; a missing code counts as 0, and both the access
         // token and the API key must be non-empty.
         auto envelope = parse_activation_envelope(body);
         return envelope && envelope->code.value_or(0) == 0 && envelope->data &&
                !envelope->data->access_token.empty() && !envelope->data->api_key.empty();
       }},
  };
  for (const Case& c : cases) {
    // Names the method and endpoint in any failure message, since every case runs in the same
    // test.
    SCOPED_TRACE(std::string(c.method) + " " + c.endpoint);
    // A fresh model per case stops state from one case reaching the next; the refresh case, for
    // example, retires refresh-1 and access-1.
    CustomerModel model;
    CustomerAccount account = model.account();
    // The credential comes from the model's own account, so the test does not depend on the
    // literal default tokens.
    std::string bearer = c.auth == Case::kAccess ? account.access_token
                         : c.auth == Case::kApiKey ? account.api_key
                                                   : "";
    ScriptedResponse answer = model.answer(request(c.method, c.endpoint, bearer, c.body));
    // Printing the body makes an unexpected answer readable in the failure output.
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_TRUE(c.accepts(answer.body)) << answer.body;
  }
}

TEST(CustomerModelAnswers, DefaultUsageShowsTheRemainingAmountAgainstTheBalance) {
  CustomerModel model;
  ScriptedResponse answer = model.answer(request("GET", "v1/usage", model.account().api_key));
  auto envelope = decode_usage_data(answer.body);
  ASSERT_TRUE(envelope.data);
  std::optional<UsageInfo> usage = usage_from_data(*envelope.data);
  ASSERT_TRUE(usage);
  // The three figures agree with each other: 7.5 used plus 12.5 remaining gives the 20.0 quota.
  EXPECT_EQ(usage->remaining, 12.5);
  EXPECT_EQ(usage->quota, 20.0);
  EXPECT_EQ(usage->used, 7.5);
  // The usage data carries a balance, not a quota, so the client must not show it as a quota.
  EXPECT_FALSE(usage->has_quota);
  EXPECT_EQ(usage->unit, "USD");
}

}  // namespace
}  // namespace velloran::test_relay
