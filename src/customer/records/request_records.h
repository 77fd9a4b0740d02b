// The records that the page's `request` argument decodes into, one per kind of
// command. Fields stand in the order of their keys (the camelCase of the field
// names: account_id is "accountId"), which is also the element order of the
// array form. Texts are kept exactly as sent (no trimming, any
// length); every check of content belongs to the command that receives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velloran {

// get_usage, get_usage_details, get_notifications, get_customer_api_key,
// get_customer_groups, get_customer_profile, delete_customer_session,
// apply_codex_config.
struct AccountRequest {
  std::string account_id;
};

// diagnose_codex_config: an absent account lets the command fall back to the
// account recorded as applied.
struct OptionalAccountRequest {
  std::optional<std::string> account_id;
};

// activate_customer.
struct ActivationRequest {
  std::string base_url;
  std::string code;
  std::string device_id;
  std::string account_id;
  std::vector<std::string> existing_account_ids;
  std::optional<std::string> email;
  std::optional<std::string> verify_code;
  std::optional<std::string> password;
};

// customer_auth: bind true binds the e-mail address, false signs in.
struct CustomerAuthRequest {
  std::string account_id;
  std::string base_url;
  std::string device_id;
  std::string email;
  std::string password;
  std::optional<std::string> verify_code;
  bool bind = false;
};

// send_customer_email_code: account_id absent asks for an activation code.
struct EmailCodeRequest {
  std::string base_url;
  std::optional<std::string> account_id;
  std::string email;
  std::optional<std::string> code;
  std::optional<std::string> device_id;
};

// recharge_customer.
struct RechargeRequest {
  std::string account_id;
  std::string code;
};

// mark_notifications_read.
struct ReadNotificationsRequest {
  std::string account_id;
  std::vector<std::string> notification_ids;
};

// switch_customer_api_key_group: the ids' sign and size are the command's
// concern; decoding only requires signed 64-bit JSON integers.
struct SwitchApiKeyGroupRequest {
  std::string account_id;
  int64_t api_key_id = 0;
  int64_t group_id = 0;
};

}  // namespace velloran
