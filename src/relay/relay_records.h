// The account data the relay service sends as the payload of its envelope:
// API keys and key groups, usage figures and records, notifications, the
// outcome of a top-up. Fields in declaration order, which is also the element
// order of a record's array form; read them with read_record<R> (read_record.h).
//
// The records check JSON types only: texts are kept as sent (not trimmed),
// numbers are not judged by size or sign.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "relay/read_record.h"

namespace velloran {

// One key group.
struct CustomerGroup {
  int64_t id = 0;
  std::string name;
  std::optional<std::string> description;
  std::string platform;
  double rate_multiplier = 0;

  bool operator==(const CustomerGroup&) const = default;
};

// One API key and the group it belongs to, if any.
struct RawApiKey {
  int64_t id = 0;
  std::string name;
  std::string status;
  std::optional<CustomerGroup> group;

  bool operator==(const RawApiKey&) const = default;
};

struct ApiKeysData {
  std::vector<RawApiKey> items;

  bool operator==(const ApiKeysData&) const = default;
};

// The key and its group after a group switch.
struct SwitchApiKeyGroupData {
  int64_t api_key_id = 0;
  CustomerGroup group;

  bool operator==(const SwitchApiKeyGroupData&) const = default;
};

struct RawNotification {
  Json id;  // any JSON value, null included; kept with its number kind
  std::optional<std::string> title;
  std::optional<std::string> content;
  std::optional<std::string> created_at;  // as sent, never parsed as a time
  std::optional<bool> read;

  bool operator==(const RawNotification&) const = default;
};

struct NotificationsData {
  std::vector<RawNotification> items;

  bool operator==(const NotificationsData&) const = default;
};

struct RawUsageDetail {
  Json id;  // any JSON value, null included; kept with its number kind
  std::string model;
  std::optional<std::string> created_at;
  std::optional<double> input_tokens;
  std::optional<double> output_tokens;

  bool operator==(const RawUsageDetail&) const = default;
};

struct UsageDetailsData {
  std::vector<RawUsageDetail> items;

  bool operator==(const UsageDetailsData&) const = default;
};

struct UsageQuota {
  std::optional<double> limit;
  std::optional<double> used;
  std::optional<double> remaining;
  std::optional<std::string> unit;

  bool operator==(const UsageQuota&) const = default;
};

// Usage and balance figures. Two of its keys are camelCase on the wire:
// "isValid" and "planName".
struct UsageData {
  std::optional<std::string> mode;
  std::optional<bool> is_valid;
  std::optional<std::string> plan_name;
  std::optional<double> balance;
  std::optional<double> remaining;
  std::optional<std::string> unit;
  std::optional<UsageQuota> quota;

  bool operator==(const UsageData&) const = default;
};

// The outcome of a top-up.
struct RechargeData {
  std::optional<std::string> expires_at;  // as sent, never parsed as a time

  bool operator==(const RechargeData&) const = default;
};

// The key-group list: only a JSON array, each element a CustomerGroup; none
// when it is anything else or one element fails.
std::optional<std::vector<CustomerGroup>> read_group_list(const Json& value);

}  // namespace velloran
