// Page items from relay records, and their JSON forms.
#include "relay/page_items.h"

#include <utility>

#include "base/id_to_string.h"

namespace velloran {
namespace {

template <class T>
OrderedJson or_null(const std::optional<T>& value) {
  if (!value) return nullptr;
  return OrderedJson(*value);
}

void append_text_or_null(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_json_string(out, *text);
  } else {
    out += "null";
  }
}

}  // namespace

std::vector<NotificationItem> notification_items(std::vector<RawNotification> notifications) {
  std::vector<NotificationItem> items;
  items.reserve(notifications.size());
  for (RawNotification& raw : notifications) {
    std::optional<std::string> id = id_to_string(std::move(raw.id));
    if (!id) continue;
    NotificationItem item;
    item.id = std::move(*id);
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
    item.input_tokens = raw.input_tokens.value_or(0.0);
    item.output_tokens = raw.output_tokens.value_or(0.0);
    items.push_back(std::move(item));
  }
  return items;
}

std::optional<UsageInfo> usage_from_data(UsageData data) {
  if (data.is_valid == false) return std::nullopt;
  const std::optional<UsageQuota>& quota = data.quota;

  std::optional<double> remaining = data.remaining;
  if (!remaining && quota) remaining = quota->remaining;
  if (!remaining) return std::nullopt;

  UsageInfo info;
  info.remaining = *remaining;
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
    double difference = info.quota - info.remaining;
    info.used = difference > 0 ? difference : 0.0;
  }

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

ApiKeyItem api_key_item(RawApiKey key) {
  ApiKeyItem item;
  item.id = key.id;
  if (key.group) item.group = group_item(std::move(*key.group));
  return item;
}

Json profile_to_json(const CustomerProfile& profile) {
  // The same members as the page form; a map keeps them in sorted order.
  return Json(OrderedJson(profile));
}

void to_json(OrderedJson& out, const NotificationItem& item) {
  out = OrderedJson::object();
  out["id"] = item.id;
  out["title"] = item.title;
  out["content"] = item.content;
  out["time"] = or_null(item.time);
  out["read"] = item.read;
}

void to_json(OrderedJson& out, const UsageDetailItem& item) {
  out = OrderedJson::object();
  out["id"] = item.id;
  out["model"] = item.model;
  out["createdAt"] = or_null(item.created_at);
  out["inputTokens"] = item.input_tokens;
  out["outputTokens"] = item.output_tokens;
}

void to_json(OrderedJson& out, const GroupItem& item) {
  out = OrderedJson::object();
  out["id"] = item.id;
  out["name"] = item.name;
  out["description"] = or_null(item.description);
  out["platform"] = item.platform;
  out["rateMultiplier"] = item.rate_multiplier;
}

void to_json(OrderedJson& out, const ApiKeyItem& item) {
  out = OrderedJson::object();
  out["id"] = item.id;
  out["group"] = or_null(item.group);
}

void to_json(OrderedJson& out, const UsageInfo& item) {
  out = OrderedJson::object();
  out["quota"] = item.quota;
  out["used"] = item.used;
  out["remaining"] = item.remaining;
  out["hasQuota"] = item.has_quota;
  out["unit"] = item.unit;
  out["mode"] = or_null(item.mode);
  out["planName"] = or_null(item.plan_name);
}

void to_json(OrderedJson& out, const CustomerProfile& profile) {
  out = OrderedJson::object();
  out["id"] = profile.id;
  out["username"] = or_null(profile.username);
  out["email"] = or_null(profile.email);
  out["email_verified"] = profile.email_verified;
  out["binding_required"] = profile.binding_required;
  out["can_bind_email"] = profile.can_bind_email;
}

// The two long lists are written straight into the answer, in the members'
// order of their to_json forms above, without a JSON tree per item.
void append_json(std::string& out, const NotificationItem& item) {
  out += "{\"id\":";
  append_json_string(out, item.id);
  out += ",\"title\":";
  append_json_string(out, item.title);
  out += ",\"content\":";
  append_json_string(out, item.content);
  out += ",\"time\":";
  append_text_or_null(out, item.time);
  out += item.read ? ",\"read\":true}" : ",\"read\":false}";
}

void append_json(std::string& out, const UsageDetailItem& item) {
  out += "{\"id\":";
  append_json_string(out, item.id);
  out += ",\"model\":";
  append_json_string(out, item.model);
  out += ",\"createdAt\":";
  append_text_or_null(out, item.created_at);
  out += ",\"inputTokens\":";
  out += format_double(item.input_tokens);
  out += ",\"outputTokens\":";
  out += format_double(item.output_tokens);
  out += '}';
}

void append_json(std::string& out, const GroupItem& item) { append_json(out, OrderedJson(item)); }
void append_json(std::string& out, const ApiKeyItem& item) { append_json(out, OrderedJson(item)); }
void append_json(std::string& out, const UsageInfo& item) { append_json(out, OrderedJson(item)); }
void append_json(std::string& out, const CustomerProfile& profile) { append_json(out, OrderedJson(profile)); }

}  // namespace velloran
