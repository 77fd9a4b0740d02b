// The common envelope of the relay service's answers: a result code, a
// message and the payload under "data". decode_envelope reads any body text
// into a ResponseEnvelope and never fails; it does not look at the HTTP
// status, which the caller weighs together with `success`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "relay/credential_records.h"
#include "relay/relay_records.h"

namespace velloran {

template <class T>
struct ResponseEnvelope {
  // "code" when it is a JSON integer within the signed 64-bit range.
  std::optional<int64_t> code;
  // The first text of "reason", a text "code", "message", "error"."message";
  // "INVALID_RESPONSE" for a body that is not JSON.
  std::optional<std::string> message;
  // The payload ("data" when the body has it, else the whole body) read as T;
  // none when it does not fit.
  std::optional<T> data;
  // False for a body that is not JSON, an integer code other than 0 and 200,
  // or a text code other than "SUCCESS" and "OK"; true otherwise.
  bool success = false;
};

// Generic form, for the payload types below and RefreshedCredentials.
template <class T>
ResponseEnvelope<T> decode_envelope(std::string_view body);

ResponseEnvelope<ApiKeysData> decode_api_keys(std::string_view body);
// The payload must be a JSON array of groups.
ResponseEnvelope<std::vector<CustomerGroup>> decode_customer_groups(std::string_view body);
ResponseEnvelope<SwitchApiKeyGroupData> decode_switch_group_data(std::string_view body);
ResponseEnvelope<CustomerProfile> decode_customer_profile(std::string_view body);
ResponseEnvelope<UsageData> decode_usage_data(std::string_view body);
ResponseEnvelope<UsageDetailsData> decode_usage_details(std::string_view body);
ResponseEnvelope<NotificationsData> decode_notifications(std::string_view body);
// The payload unchanged: present (null included) for every body that parses.
ResponseEnvelope<Json> decode_json_data(std::string_view body);
ResponseEnvelope<RechargeData> decode_recharge_data(std::string_view body);
ResponseEnvelope<ActivationCredentials> decode_activation_credentials(std::string_view body);

}  // namespace velloran
