// The writers of CustomerCommandResult, one per command, sharing the head.
#include "customer/records/customer_result.h"

#include <string_view>
#include <utility>

#include "base/json_object_writer.h"

namespace velloran {
namespace {

// One result object: success, status, code only when present, reason (null
// when absent), then the members that `data` writes.
template <class Data>
std::string result_text(const CustomerCommandResult& result, Data data) {
  std::string out;
  JsonObjectWriter writer(out);
  writer.field("success", result.success);
  writer.field("status", result.status);
  // An absent code is left out entirely, while an absent reason is still written, as null.
  if (result.code) writer.field("code", *result.code);
  writer.field("reason", result.reason);
  // The command's own data keys follow the head, in the order its callback writes them; mark-read
  // passes a callback that writes nothing.
  data(writer);
  // The writer appends into `out`, which is returned only after finish.
  writer.finish();
  return out;
}

}  // namespace

// Copies the four head fields and leaves every data field absent, so any writer then writes its
// data keys as null; a command_failure(400, 400, INVALID_REQUEST) head gives success false, status
// 400, code 400.
CustomerCommandResult result_with_head(CommandResultHead head) {
  CustomerCommandResult result;
  result.success = head.success;
  result.status = head.status;
  result.code = head.code;
  result.reason = std::move(head.reason);
  return result;
}

std::string serialize_activation_result(CustomerCommandResult result) {
  // The result is taken by value and the lambda captures it by reference, so the data keys are
  // read from the same copy the head is written from.
  return result_text(result, [&](JsonObjectWriter& w) {
    w.field("retryAfter", result.retry_after);
    w.field("expiresAt", result.expires_at);
  });
}

std::string serialize_recharge_result(CustomerCommandResult result) {
  return result_text(result, [&](JsonObjectWriter& w) {
    w.field("expiresAt", result.expires_at);
  });
}

// An absent usage, as after a failed call, is written as null.
std::string serialize_usage_result(CustomerCommandResult result) {
  return result_text(result, [&](JsonObjectWriter& w) {
    w.field("usage", result.usage);
  });
}

std::string serialize_usage_details_result(CustomerCommandResult result) {
  return result_text(result, [&](JsonObjectWriter& w) {
    w.field("items", result.usage_details);
  });
}

std::string serialize_notifications_result(CustomerCommandResult result) {
  return result_text(result, [&](JsonObjectWriter& w) {
    w.field("items", result.notifications);
  });
}

std::string serialize_mark_read_result(CustomerCommandResult result) {
  return result_text(result, [](JsonObjectWriter&) {});
}

std::string serialize_api_key_result(CustomerCommandResult result) {
  return result_text(result, [&](JsonObjectWriter& w) {
    w.field("apiKey", result.api_key);
  });
}

std::string serialize_groups_result(CustomerCommandResult result) {
  return result_text(result, [&](JsonObjectWriter& w) {
    w.field("items", result.groups);
  });
}

// Both keys are written on every answer, each null when its field is absent.
std::string serialize_switch_api_key_group_result(CustomerCommandResult result) {
  return result_text(result, [&](JsonObjectWriter& w) {
    w.field("apiKeyId", result.api_key_id);
    w.field("group", result.group);
  });
}

std::string serialize_profile_result(CustomerCommandResult result) {
  return result_text(result, [&](JsonObjectWriter& w) {
    w.field("profile", result.profile);
  });
}

}  // namespace velloran
