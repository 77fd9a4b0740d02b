// CustomerCommandResult: the answer of ten of the customer commands, and the
// writer of each of those commands.
//
// Every writer gives one compact JSON object: "success", "status", "code" (left
// out when absent), "reason", then its command's data keys, each written and
// null when absent; items nest in their own key order, floats in the
// format_double form. Writing cannot fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "relay/credential_records.h"
#include "relay/failure_results.h"
#include "relay/page_items.h"

namespace velloran {

struct CustomerCommandResult {
  bool success = false;
  // HTTP status of the relay's answer; 400 for failed input checks, 409 for
  // activation's account conflicts, 0 when no answer came.
  uint16_t status = 0;
  std::optional<int64_t> code;
  std::optional<std::string> reason;

  // Data fields; each writer writes only those of its own command. The three
  // lists are each written under the key "items".
  std::optional<uint64_t> retry_after;    // activate_customer (seconds)
  std::optional<std::string> expires_at;  // activate_customer, recharge_customer
  std::optional<UsageInfo> usage;         // get_usage
  std::optional<std::vector<UsageDetailItem>> usage_details;   // get_usage_details
  std::optional<std::vector<NotificationItem>> notifications;  // get_notifications
  std::optional<std::vector<GroupItem>> groups;                // get_customer_groups
  std::optional<ApiKeyItem> api_key;                           // get_customer_api_key
  std::optional<int64_t> api_key_id;                           // switch_customer_api_key_group
  std::optional<GroupItem> group;                              // switch_customer_api_key_group
  std::optional<CustomerProfile> profile;                      // get_customer_profile
};

// A result with the given head and no data, such as a command_failure.
CustomerCommandResult result_with_head(CommandResultHead head);

// activate_customer: head, "retryAfter", "expiresAt".
std::string serialize_activation_result(CustomerCommandResult result);
// recharge_customer: head, "expiresAt".
std::string serialize_recharge_result(CustomerCommandResult result);
// get_usage: head, "usage".
std::string serialize_usage_result(CustomerCommandResult result);
// get_usage_details: head, "items" (usage_details).
std::string serialize_usage_details_result(CustomerCommandResult result);
// get_notifications: head, "items" (notifications).
std::string serialize_notifications_result(CustomerCommandResult result);
// mark_notifications_read: the head only.
std::string serialize_mark_read_result(CustomerCommandResult result);
// get_customer_api_key: head, "apiKey".
std::string serialize_api_key_result(CustomerCommandResult result);
// get_customer_groups: head, "items" (groups).
std::string serialize_groups_result(CustomerCommandResult result);
// switch_customer_api_key_group: head, "apiKeyId", "group".
std::string serialize_switch_api_key_group_result(CustomerCommandResult result);
// get_customer_profile: head, "profile" (the relay's snake_case keys).
std::string serialize_profile_result(CustomerCommandResult result);

}  // namespace velloran
