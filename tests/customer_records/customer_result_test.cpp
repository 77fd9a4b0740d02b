/*
 * Checks the exact JSON text of each customer command's result writer. Every writer puts out the
 * common head (success, status, code only when set, and reason) and then only its own command's
 * data keys, in a fixed order, with null for absent data. Failures are built through
 * command_failure and result_with_head, and successes with status 200 and a chosen code. A table
 * pairs writers with results to pin number formats, extreme integers, NaN, text escaping and list
 * order.
 */
#include "customer/records/customer_result.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velloran {
namespace {

// Failure results take the same path through command_failure and result_with_head that the
// commands use, so their head matches what the commands produce.
CustomerCommandResult failure(uint16_t status, std::optional<int64_t> code, std::string reason) {
  return result_with_head(command_failure(status, code, reason));
}

// A success has status 200 and no reason. A null code makes the writers leave out the "code" key,
// as the mark_read case shows.
CustomerCommandResult success(std::optional<int64_t> code) {
  CustomerCommandResult result;
  result.success = true;
  result.status = 200;
  result.code = code;
  return result;
}

// A group named 组 followed by its id, on platform openai. The description defaults to absent,
// which is written as null.
GroupItem group(int64_t id, double rate, std::optional<std::string> description = std::nullopt) {
  return GroupItem{id, "组" + std::to_string(id), std::move(description), "openai", rate};
}

TEST(CustomerCommandResult, EachWriterWritesItsHeadAndDataKeysInOrder) {
  CustomerCommandResult groups = success(0);
  groups.groups = std::vector<GroupItem>{};

  CustomerCommandResult recharge = success(0);

  CustomerCommandResult mark_read = success(std::nullopt);
  CustomerCommandResult mark_read_code = success(7);

  // retry_after appears only in the activation writer's output, after the reason.
  CustomerCommandResult locked = failure(409, 3, "REDEEM_CODE_LOCKED");
  locked.retry_after = 5;

  CustomerCommandResult activated = success(std::nullopt);
  activated.expires_at = "2030-01-01T00:00:00Z";

  CustomerCommandResult switched = success(0);
  // The lowest int64, written as a plain integer with no loss of precision.
  switched.api_key_id = -9223372036854775807LL - 1;
  switched.group = group(12, 1.0, "说明");

  CustomerCommandResult usage = success(0);
  // Traced through the writer, 1e16 becomes 1e+16, 1e-5 becomes 0.00001 and 1e15 becomes
  // 1000000000000000.0. Whole doubles below the exponent form keep a ".0".
  usage.usage = UsageInfo{1e16, 1e-5, 1e15, false, "USD", std::nullopt, "专业版"};

  CustomerCommandResult details = success(0);
  // In the second item the NaN output tokens are written as null, 0.0 keeps its decimal point and
  // the empty model stays "".
  details.usage_details = std::vector<UsageDetailItem>{
      {"17", "m", "2024-05-01", 1500.0, 1.5e-7},
      {"x", "", std::nullopt, 0.0, std::nan("")},
  };

  CustomerCommandResult api_key = success(0);
  api_key.api_key = ApiKeyItem{3, std::nullopt};
  CustomerCommandResult api_key_group = success(0);
  api_key_group.api_key = ApiKeyItem{3, group(4, 0.5)};

  CustomerCommandResult profile = success(0);
  // The profile writer uses snake_case keys (email_verified and so on), unlike the camelCase of
  // the other data keys.
  profile.profile = CustomerProfile{9, std::nullopt, "a@b", true, false, true};

  struct Case {
    std::function<std::string(CustomerCommandResult)> writer;
    CustomerCommandResult result;
    std::string expected;
  } cases[] = {
      {serialize_notifications_result, failure(0, std::nullopt, "NETWORK_ERROR"),
       R"({"success":false,"status":0,"reason":"NETWORK_ERROR","items":null})"},
      {serialize_groups_result, groups,
       R"({"success":true,"status":200,"code":0,"reason":null,"items":[]})"},
      {serialize_recharge_result, recharge,
       R"({"success":true,"status":200,"code":0,"reason":null,"expiresAt":null})"},
      {serialize_mark_read_result, mark_read, R"({"success":true,"status":200,"reason":null})"},
      {serialize_mark_read_result, mark_read_code,
       R"({"success":true,"status":200,"code":7,"reason":null})"},
      {serialize_activation_result, locked,
       R"({"success":false,"status":409,"code":3,"reason":"REDEEM_CODE_LOCKED","retryAfter":5,"expiresAt":null})"},
      {serialize_activation_result, activated,
       R"({"success":true,"status":200,"reason":null,"retryAfter":null,"expiresAt":"2030-01-01T00:00:00Z"})"},
      {serialize_activation_result, failure(65535, -1, "X"),
       R"({"success":false,"status":65535,"code":-1,"reason":"X","retryAfter":null,"expiresAt":null})"},
      {serialize_switch_api_key_group_result, switched,
       R"({"success":true,"status":200,"code":0,"reason":null,"apiKeyId":-9223372036854775808,"group":{"id":12,"name":"组12","description":"说明","platform":"openai","rateMultiplier":1.0}})"},
      {serialize_switch_api_key_group_result, failure(400, 400, "INVALID_INPUT"),
       R"({"success":false,"status":400,"code":400,"reason":"INVALID_INPUT","apiKeyId":null,"group":null})"},
      {serialize_usage_result, usage,
       R"({"success":true,"status":200,"code":0,"reason":null,"usage":{"quota":1e+16,"used":0.00001,"remaining":1000000000000000.0,"hasQuota":false,"unit":"USD","mode":null,"planName":"专业版"}})"},
      {serialize_usage_result, failure(200, 0, "INVALID_RESPONSE"),
       R"({"success":false,"status":200,"code":0,"reason":"INVALID_RESPONSE","usage":null})"},
      {serialize_usage_details_result, details,
       R"({"success":true,"status":200,"code":0,"reason":null,"items":[{"id":"17","model":"m","createdAt":"2024-05-01","inputTokens":1500.0,"outputTokens":1.5e-7},{"id":"x","model":"","createdAt":null,"inputTokens":0.0,"outputTokens":null}]})"},
      {serialize_api_key_result, api_key,
       R"({"success":true,"status":200,"code":0,"reason":null,"apiKey":{"id":3,"group":null}})"},
      {serialize_api_key_result, api_key_group,
       R"({"success":true,"status":200,"code":0,"reason":null,"apiKey":{"id":3,"group":{"id":4,"name":"组4","description":null,"platform":"openai","rateMultiplier":0.5}}})"},
      {serialize_profile_result, profile,
       R"({"success":true,"status":200,"code":0,"reason":null,"profile":{"id":9,"username":null,"email":"a@b","email_verified":true,"binding_required":false,"can_bind_email":true}})"},
      {serialize_profile_result, failure(0, std::nullopt, "认证失败\n\"x\"\\\x01"),
       R"({"success":false,"status":0,"reason":"认证失败\n\"x\"\\\u0001","profile":null})"},
  };
  // Each writer takes its result by value, so every call gets its own copy of the case's result.
  for (Case& c : cases) {
    EXPECT_EQ(c.writer(c.result), c.expected);
  }
}

// Items are written in the order given, not sorted by id. 1234.5 and 1e16 show how numbers inside
// items are formatted.
TEST(CustomerCommandResult, ListsKeepTheirOrder) {
  CustomerCommandResult groups = success(0);
  groups.groups = std::vector<GroupItem>{group(2, 0.5), group(1, 1234.5), group(3, 1e16)};
  EXPECT_EQ(
      serialize_groups_result(groups),
      R"({"success":true,"status":200,"code":0,"reason":null,"items":[)"
      R"({"id":2,"name":"组2","description":null,"platform":"openai","rateMultiplier":0.5},)"
      R"({"id":1,"name":"组1","description":null,"platform":"openai","rateMultiplier":1234.5},)"
      R"({"id":3,"name":"组3","description":null,"platform":"openai","rateMultiplier":1e+16}]})");
  CustomerCommandResult notifications = success(0);
  notifications.notifications = std::vector<NotificationItem>{
      {"b", "通知", "", std::nullopt, false}, {"a", "t", "c", "2024-01-01", true}};
  EXPECT_EQ(serialize_notifications_result(notifications),
            R"({"success":true,"status":200,"code":0,"reason":null,"items":[)"
            R"({"id":"b","title":"通知","content":"","time":null,"read":false},)"
            R"({"id":"a","title":"t","content":"c","time":"2024-01-01","read":true}]})");
}

// A result with fields of several commands set: each writer writes only its own keys. The
// notifications writer still writes items as null, because groups is not its key.
TEST(CustomerCommandResult, WritesOnlyItsOwnCommandsDataKeys) {
  CustomerCommandResult everything = success(0);
  everything.retry_after = 1;
  everything.expires_at = "e";
  everything.api_key_id = 5;
  everything.groups = std::vector<GroupItem>{};
  EXPECT_EQ(serialize_mark_read_result(everything),
            R"({"success":true,"status":200,"code":0,"reason":null})");
  EXPECT_EQ(serialize_recharge_result(everything),
            R"({"success":true,"status":200,"code":0,"reason":null,"expiresAt":"e"})");
  EXPECT_EQ(serialize_notifications_result(everything),
            R"({"success":true,"status":200,"code":0,"reason":null,"items":null})");
}

}  // namespace
}  // namespace velloran
