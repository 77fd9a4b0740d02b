// What the customer commands hand to the page: items with camelCase keys,
// text ids and defaults in place of absent values, made from the relay
// records; and their writers. Every item is written as a JSON object with its
// keys in declaration order, an absent value as null, float fields in the
// format_double form (1500 as 1500.0).
//
// Writers: to_json(ordered_json&, item) (so an item, a vector of items or an
// optional built into an ordered_json is written right), and append_json(out,
// item) for the compact text, both from one list of each item's keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "relay/credential_records.h"
#include "relay/relay_records.h"

namespace velloran {

using OrderedJson = nlohmann::ordered_json;

struct NotificationItem {
  std::string id;
  std::string title;    // "通知" when the relay gave none
  std::string content;  // empty when the relay gave none
  std::optional<std::string> time;
  bool read = false;

  bool operator==(const NotificationItem&) const = default;
};

struct UsageDetailItem {
  std::string id;
  std::string model;
  std::optional<std::string> created_at;
  double input_tokens = 0;
  double output_tokens = 0;

  bool operator==(const UsageDetailItem&) const = default;
};

// The page form of a CustomerGroup: the same values, "rateMultiplier" on the
// page.
struct GroupItem {
  int64_t id = 0;
  std::string name;
  std::optional<std::string> description;
  std::string platform;
  double rate_multiplier = 0;

  bool operator==(const GroupItem&) const = default;
};

struct ApiKeyItem {
  int64_t id = 0;
  std::optional<GroupItem> group;

  bool operator==(const ApiKeyItem&) const = default;
};

struct UsageInfo {
  double quota = 0;
  double used = 0;
  double remaining = 0;
  bool has_quota = false;  // the quota is the quota's limit
  std::string unit;
  std::optional<std::string> mode;
  std::optional<std::string> plan_name;

  bool operator==(const UsageInfo&) const = default;
};

// One item per notification, in order; a notification whose id gives no text
// (id_to_string) is left out.
std::vector<NotificationItem> notification_items(std::vector<RawNotification> notifications);

// One item per usage record, in order; a record whose id gives no text is
// left out.
std::vector<UsageDetailItem> usage_detail_items(std::vector<RawUsageDetail> details);

// None when the data says it is not valid, or no remaining amount is known.
std::optional<UsageInfo> usage_from_data(UsageData data);

GroupItem group_item(CustomerGroup group);

// The selected key's id and group; its name and status are dropped.
ApiKeyItem api_key_item(RawApiKey key);

// The profile as a JSON object value (members come out in sorted order when
// written).
Json profile_to_json(const CustomerProfile& profile);

void to_json(OrderedJson& out, const NotificationItem& item);
void to_json(OrderedJson& out, const UsageDetailItem& item);
void to_json(OrderedJson& out, const GroupItem& item);
void to_json(OrderedJson& out, const ApiKeyItem& item);
void to_json(OrderedJson& out, const UsageInfo& item);
// The page form of the profile: the relay's snake_case keys in declaration order.
void to_json(OrderedJson& out, const CustomerProfile& profile);

void append_json(std::string& out, const NotificationItem& item);
void append_json(std::string& out, const UsageDetailItem& item);
void append_json(std::string& out, const GroupItem& item);
void append_json(std::string& out, const ApiKeyItem& item);
void append_json(std::string& out, const UsageInfo& item);
void append_json(std::string& out, const CustomerProfile& profile);

}  // namespace velloran
