// The writers of CustomerCommandResult, one per command, sharing the head.
#include "customer/records/customer_result.h"

#include <string_view>
#include <utility>

#include "base/json.h"

namespace velloran {
namespace {

// Appends "key":value pairs to one compact object, in the order called.
class ObjectWriter {
 public:
  ObjectWriter() : out_("{") {}

  void field(std::string_view name, bool value) { raw(name, value ? "true" : "false"); }
  void field(std::string_view name, const std::optional<int64_t>& value) {
    raw(name, value ? std::to_string(*value) : "null");
  }
  void field(std::string_view name, const std::optional<uint64_t>& value) {
    raw(name, value ? std::to_string(*value) : "null");
  }
  void field(std::string_view name, const std::optional<std::string>& value) {
    key(name);
    if (value) {
      append_json_string(out_, *value);
    } else {
      out_ += "null";
    }
  }
  // An item record, by its own writer.
  template <class Item>
  void field(std::string_view name, const std::optional<Item>& item) {
    key(name);
    if (item) {
      append_json(out_, *item);
    } else {
      out_ += "null";
    }
  }
  // A list of item records; an empty list is [].
  template <class Item>
  void field(std::string_view name, const std::optional<std::vector<Item>>& items) {
    key(name);
    if (!items) {
      out_ += "null";
      return;
    }
    out_.push_back('[');
    for (size_t i = 0; i < items->size(); ++i) {
      if (i > 0) out_.push_back(',');
      append_json(out_, (*items)[i]);
    }
    out_.push_back(']');
  }
  // A value that is already JSON text.
  void raw(std::string_view name, std::string_view json) {
    key(name);
    out_ += json;
  }

  std::string finish() && {
    out_.push_back('}');
    return std::move(out_);
  }

 private:
  void key(std::string_view name) {
    if (out_.size() > 1) out_.push_back(',');
    append_json_string(out_, name);
    out_.push_back(':');
  }

  std::string out_;
};

// success, status, code only when present, reason (null when absent).
ObjectWriter head(const CustomerCommandResult& result) {
  ObjectWriter writer;
  writer.field("success", result.success);
  writer.raw("status", std::to_string(result.status));
  if (result.code) writer.field("code", result.code);
  writer.field("reason", result.reason);
  return writer;
}

}  // namespace

CustomerCommandResult result_with_head(CommandResultHead head) {
  CustomerCommandResult result;
  result.success = head.success;
  result.status = head.status;
  result.code = head.code;
  result.reason = std::move(head.reason);
  return result;
}

std::string serialize_activation_result(CustomerCommandResult result) {
  ObjectWriter writer = head(result);
  writer.field("retryAfter", result.retry_after);
  writer.field("expiresAt", result.expires_at);
  return std::move(writer).finish();
}

std::string serialize_recharge_result(CustomerCommandResult result) {
  ObjectWriter writer = head(result);
  writer.field("expiresAt", result.expires_at);
  return std::move(writer).finish();
}

std::string serialize_usage_result(CustomerCommandResult result) {
  ObjectWriter writer = head(result);
  writer.field("usage", result.usage);
  return std::move(writer).finish();
}

std::string serialize_usage_details_result(CustomerCommandResult result) {
  ObjectWriter writer = head(result);
  writer.field("items", result.usage_details);
  return std::move(writer).finish();
}

std::string serialize_notifications_result(CustomerCommandResult result) {
  ObjectWriter writer = head(result);
  writer.field("items", result.notifications);
  return std::move(writer).finish();
}

std::string serialize_mark_read_result(CustomerCommandResult result) {
  return std::move(head(result)).finish();
}

std::string serialize_api_key_result(CustomerCommandResult result) {
  ObjectWriter writer = head(result);
  writer.field("apiKey", result.api_key);
  return std::move(writer).finish();
}

std::string serialize_groups_result(CustomerCommandResult result) {
  ObjectWriter writer = head(result);
  writer.field("items", result.groups);
  return std::move(writer).finish();
}

std::string serialize_switch_api_key_group_result(CustomerCommandResult result) {
  ObjectWriter writer = head(result);
  writer.field("apiKeyId", result.api_key_id);
  writer.field("group", result.group);
  return std::move(writer).finish();
}

std::string serialize_profile_result(CustomerCommandResult result) {
  ObjectWriter writer = head(result);
  writer.field("profile", result.profile);
  return std::move(writer).finish();
}

}  // namespace velloran
