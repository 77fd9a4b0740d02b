// Page items from relay records, and their JSON forms.
#include "relay/page_items.h"

#include <string_view>
#include <utility>

#include "base/id_to_string.h"
#include "base/json_object_writer.h"

namespace velloran {
namespace {

// Builds an ordered_json object member by member, as JsonObjectWriter writes
// text: an absent optional as null, an item by its to_json.
struct TreeWriter {
  // ordered_json keeps members in insertion order, so the keys come out in the order write_fields
  // lists them.
  OrderedJson object = OrderedJson::object();

  template <class T>
  void field(std::string_view key, const T& value) {
    // The ordered_json constructor finds the to_json overloads below by argument lookup, so a
    // nested item becomes an object built the same way.
    object[std::string(key)] = OrderedJson(value);
  }
  // For optionals this overload is the more specialised one and is chosen: an absent value becomes
  // null, and a present one is converted like any other value, so ApiKeyItem's group is either
  // null or a GroupItem object.
  template <class T>
  void field(std::string_view key, const std::optional<T>& value) {
    object[std::string(key)] = value ? OrderedJson(*value) : OrderedJson(nullptr);
  }
};

// Each item's keys, listed once for both writers, in declaration order.
template <class Writer>
void write_fields(Writer& w, const NotificationItem& item) {
  // These key lists feed both to_json and append_json, so changing a key or its order here changes
  // both forms alike.
  w.field("id", item.id);
  w.field("title", item.title);
  w.field("content", item.content);
  w.field("time", item.time);
  w.field("read", item.read);
}

template <class Writer>
void write_fields(Writer& w, const UsageDetailItem& item) {
  w.field("id", item.id);
  w.field("model", item.model);
  w.field("createdAt", item.created_at);
  w.field("inputTokens", item.input_tokens);
  w.field("outputTokens", item.output_tokens);
}

template <class Writer>
void write_fields(Writer& w, const GroupItem& item) {
  w.field("id", item.id);
  w.field("name", item.name);
  w.field("description", item.description);
  w.field("platform", item.platform);
  w.field("rateMultiplier", item.rate_multiplier);
}

template <class Writer>
void write_fields(Writer& w, const ApiKeyItem& item) {
  w.field("id", item.id);
  w.field("group", item.group);
}

template <class Writer>
void write_fields(Writer& w, const UsageInfo& item) {
  w.field("quota", item.quota);
  w.field("used", item.used);
  w.field("remaining", item.remaining);
  w.field("hasQuota", item.has_quota);
  w.field("unit", item.unit);
  w.field("mode", item.mode);
  w.field("planName", item.plan_name);
}

template <class Writer>
void write_fields(Writer& w, const CustomerProfile& profile) {
  w.field("id", profile.id);
  w.field("username", profile.username);
  w.field("email", profile.email);
  w.field("email_verified", profile.email_verified);
  w.field("binding_required", profile.binding_required);
  w.field("can_bind_email", profile.can_bind_email);
}

template <class Item>
OrderedJson tree_of(const Item& item) {
  TreeWriter writer;
  write_fields(writer, item);
  return std::move(writer.object);
}

// Long lists are written this way straight into the answer, without a JSON
// tree per item.
template <class Item>
void append_object(std::string& out, const Item& item) {
  // The object is appended to out in place, after whatever out already holds.
  JsonObjectWriter writer(out);
  write_fields(writer, item);
  writer.finish();
}

}  // namespace

// The list is taken by value so that texts can be moved out of it. The reserve is for the full
// count, since skipped entries only make the result shorter.
std::vector<NotificationItem> notification_items(std::vector<RawNotification> notifications) {
  std::vector<NotificationItem> items;
  items.reserve(notifications.size());
  for (RawNotification& raw : notifications) {
    std::optional<std::string> id = id_to_string(std::move(raw.id));
    if (!id) continue;
    NotificationItem item;
    item.id = std::move(*id);
    // Absent title and content get defaults, while an absent time stays absent and is written as
    // null.
    item.title = raw.title ? std::move(*raw.title) : std::string("通知");
    item.content = raw.content ? std::move(*raw.content) : std::string();
    item.time = std::move(raw.created_at);
    item.read = raw.read.value_or(false);
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<UsageDetailItem> usage_detail_items(std::vector<RawUsageDetail> details) {
  std::vector<UsageDetailItem> items;
  items.reserve(details.size());
  for (RawUsageDetail& raw : details) {
    std::optional<std::string> id = id_to_string(std::move(raw.id));
    if (!id) continue;
    UsageDetailItem item;
    item.id = std::move(*id);
    item.model = std::move(raw.model);
    item.created_at = std::move(raw.created_at);
    // Missing token counts become 0.0, so the item always carries numbers.
    item.input_tokens = raw.input_tokens.value_or(0.0);
    item.output_tokens = raw.output_tokens.value_or(0.0);
    items.push_back(std::move(item));
  }
  return items;
}

std::optional<UsageInfo> usage_from_data(UsageData data) {
  if (data.is_valid == false) return std::nullopt;
  const std::optional<UsageQuota>& quota = data.quota;

  // data.remaining is taken first, then the quota's remaining; with neither, no usage is shown at
  // all.
  std::optional<double> remaining = data.remaining;
  if (!remaining && quota) remaining = quota->remaining;
  if (!remaining) return std::nullopt;

  UsageInfo info;
  info.remaining = *remaining;
  // Worked case without a limit: remaining 30 and balance 100 give quota 100, has_quota false and
  // used 70. With no balance either, quota equals remaining and used is 0.
  if (quota && quota->limit) {
    info.quota = *quota->limit;
    info.has_quota = true;
  } else {
    info.quota = data.balance.value_or(*remaining);
    info.has_quota = false;
  }

  if (quota && quota->used) {
    info.used = *quota->used;  // as sent: the relay may report more than the limit
  } else {
    // A computed negative difference is clamped: limit 50 with remaining 60 gives used 0, not -10.
    double difference = info.quota - info.remaining;
    info.used = difference > 0 ? difference : 0.0;
  }

  // The unit comes from the data itself, then from the quota, and is "USD" when neither gives one.
  if (data.unit) {
    info.unit = std::move(*data.unit);
  } else if (quota && quota->unit) {
    info.unit = *quota->unit;
  } else {
    info.unit = "USD";
  }
  info.mode = std::move(data.mode);
  info.plan_name = std::move(data.plan_name);
  return info;
}

GroupItem group_item(CustomerGroup group) {
  return GroupItem{group.id, std::move(group.name), std::move(group.description), std::move(group.platform),
                   group.rate_multiplier};
}

// Only the id and the group are carried over; a key without a group gets an absent group, written
// as null.
ApiKeyItem api_key_item(RawApiKey key) {
  ApiKeyItem item;
  item.id = key.id;
  if (key.group) item.group = group_item(std::move(*key.group));
  return item;
}

// The profile first goes through its to_json below, and the result is then converted into Json,
// whose members are written in sorted key order rather than declaration order.
Json profile_to_json(const CustomerProfile& profile) {
  // The same members as the page form; a map keeps them in sorted order.
  return Json(OrderedJson(profile));
}

// Each of these overloads lets ordered_json convert an item, a vector of items or an optional of
// one directly.
void to_json(OrderedJson& out, const NotificationItem& item) { out = tree_of(item); }
void to_json(OrderedJson& out, const UsageDetailItem& item) { out = tree_of(item); }
void to_json(OrderedJson& out, const GroupItem& item) { out = tree_of(item); }
void to_json(OrderedJson& out, const ApiKeyItem& item) { out = tree_of(item); }
void to_json(OrderedJson& out, const UsageInfo& item) { out = tree_of(item); }
void to_json(OrderedJson& out, const CustomerProfile& profile) { out = tree_of(profile); }

// Each of these appends one compact object without building a tree, so long lists can be written
// straight into the answer text.
void append_json(std::string& out, const NotificationItem& item) { append_object(out, item); }
void append_json(std::string& out, const UsageDetailItem& item) { append_object(out, item); }
void append_json(std::string& out, const GroupItem& item) { append_object(out, item); }
void append_json(std::string& out, const ApiKeyItem& item) { append_object(out, item); }
void append_json(std::string& out, const UsageInfo& item) { append_object(out, item); }
void append_json(std::string& out, const CustomerProfile& profile) { append_object(out, profile); }

}  // namespace velloran
