// Table-driven decoding of `request`: each record is a list of keys with their
// kinds; one routine walks the table for the object and the array form.
#include "customer/records/request_decoding.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.h"

namespace velloran {
namespace {

enum class Kind { kText, kOptionalText, kTextList, kFlag, kInteger };

struct KeySpec {
  std::string_view key;
  Kind kind;
};

struct RecordSpec {
  std::string_view name;
  std::span<const KeySpec> keys;
};

// One decoded value; monostate stands for an absent optional text.
using Value = std::variant<std::monostate, std::string, std::vector<std::string>, bool, int64_t>;

constexpr KeySpec kAccountKeys[] = {{"accountId", Kind::kText}};
constexpr KeySpec kOptionalAccountKeys[] = {{"accountId", Kind::kOptionalText}};
constexpr KeySpec kActivationKeys[] = {
    {"baseUrl", Kind::kText},
    {"code", Kind::kText},
    {"deviceId", Kind::kText},
    {"accountId", Kind::kText},
    {"existingAccountIds", Kind::kTextList},
    {"email", Kind::kOptionalText},
    {"verifyCode", Kind::kOptionalText},
    {"password", Kind::kOptionalText},
};
constexpr KeySpec kCustomerAuthKeys[] = {
    {"accountId", Kind::kText}, {"baseUrl", Kind::kText},  {"deviceId", Kind::kText},
    {"email", Kind::kText},     {"password", Kind::kText}, {"verifyCode", Kind::kOptionalText},
    {"bind", Kind::kFlag},
};
constexpr KeySpec kEmailCodeKeys[] = {
    {"baseUrl", Kind::kText},      {"accountId", Kind::kOptionalText}, {"email", Kind::kText},
    {"code", Kind::kOptionalText}, {"deviceId", Kind::kOptionalText},
};
constexpr KeySpec kRechargeKeys[] = {{"accountId", Kind::kText}, {"code", Kind::kText}};
constexpr KeySpec kReadNotificationsKeys[] = {{"accountId", Kind::kText},
                                              {"notificationIds", Kind::kTextList}};
constexpr KeySpec kSwitchApiKeyGroupKeys[] = {
    {"accountId", Kind::kText}, {"apiKeyId", Kind::kInteger}, {"groupId", Kind::kInteger}};

// "integer 5", "string \"b\"", "list": what a fault says about the value met.
std::string describe(const Json& value) {
  switch (kind_of(value)) {
    case JsonKind::kNull:
      return "null";
    case JsonKind::kBool:
      return value.get<bool>() ? "flag true" : "flag false";
    case JsonKind::kInteger:
      return "integer " + std::to_string(value.get<int64_t>());
    case JsonKind::kUnsigned:
      return "integer " + std::to_string(value.get<uint64_t>());
    case JsonKind::kFloat:
      return "floating-point number " + format_double(value.get<double>());
    case JsonKind::kString: {
      std::string out = "string ";
      append_json_string(out, value.get_ref<const std::string&>());
      return out;
    }
    case JsonKind::kArray:
      return "list";
    case JsonKind::kObject:
      return "object";
  }
  return "null";
}

std::string wrong_type(std::string_view where, const Json& value, std::string_view expected) {
  std::string out = "invalid type ";
  out += where;
  out += ": ";
  out += describe(value);
  out += ", expected ";
  out += expected;
  return out;
}

std::string for_key(std::string_view key) { return "for `" + std::string(key) + "`"; }

// Converts one value by the kind of its key; the error is the fault text.
Result<Value> convert(const KeySpec& spec, const Json& value) {
  switch (spec.kind) {
    case Kind::kText:
      if (value.is_string()) return Value(value.get<std::string>());
      return fail(wrong_type(for_key(spec.key), value, "a string"));
    case Kind::kOptionalText:
      if (value.is_null()) return Value();
      if (value.is_string()) return Value(value.get<std::string>());
      return fail(wrong_type(for_key(spec.key), value, "a string"));
    case Kind::kTextList: {
      if (!value.is_array()) return fail(wrong_type(for_key(spec.key), value, "a list"));
      std::vector<std::string> texts;
      texts.reserve(value.size());
      for (const Json& element : value) {
        if (!element.is_string()) {
          return fail(wrong_type("in `" + std::string(spec.key) + "`", element, "a string"));
        }
        texts.push_back(element.get<std::string>());
      }
      return Value(std::move(texts));
    }
    case Kind::kFlag:
      if (value.is_boolean()) return Value(value.get<bool>());
      return fail(wrong_type(for_key(spec.key), value, "a flag"));
    case Kind::kInteger:
      if (std::optional<int64_t> number = as_int64(value)) return Value(*number);
      if (value.is_number_unsigned()) {
        return fail("value out of range " + for_key(spec.key) + ": " + describe(value) +
                    ", expected a signed 64-bit integer");
      }
      return fail(wrong_type(for_key(spec.key), value, "an integer"));
  }
  return fail("unknown kind");
}

bool is_required(Kind kind) { return kind != Kind::kOptionalText; }

Result<std::vector<Value>> decode_object(const RecordSpec& record, const Json& object) {
  std::vector<Value> values(record.keys.size());
  std::vector<bool> seen(record.keys.size(), false);
  // Keys are visited in ascending byte order of their texts, whatever order
  // they stand in; std::string compares its chars as unsigned bytes.
  std::vector<size_t> by_bytes(record.keys.size());
  for (size_t i = 0; i < by_bytes.size(); ++i) by_bytes[i] = i;
  std::sort(by_bytes.begin(), by_bytes.end(),
            [&](size_t a, size_t b) { return record.keys[a].key < record.keys[b].key; });
  for (size_t i : by_bytes) {
    auto found = object.find(std::string(record.keys[i].key));
    if (found == object.end()) continue;
    Result<Value> value = convert(record.keys[i], *found);
    if (!value) return fail(value.error());
    values[i] = std::move(value).value();
    seen[i] = true;
  }
  for (size_t i = 0; i < record.keys.size(); ++i) {
    if (!seen[i] && is_required(record.keys[i].kind)) {
      return fail("missing key `" + std::string(record.keys[i].key) + "`");
    }
  }
  return values;
}

Result<std::vector<Value>> decode_array(const RecordSpec& record, const Json& array) {
  std::vector<Value> values(record.keys.size());
  size_t count = std::min(array.size(), record.keys.size());
  for (size_t i = 0; i < count; ++i) {
    Result<Value> value = convert(record.keys[i], array[i]);
    if (!value) return fail(value.error());
    values[i] = std::move(value).value();
  }
  if (array.size() < record.keys.size()) {
    size_t keys = record.keys.size();
    return fail("too few elements: " + std::to_string(array.size()) + " given, record `" +
                std::string(record.name) + "` has " + std::to_string(keys) +
                (keys == 1 ? " key" : " keys"));
  }
  if (array.size() > record.keys.size()) {
    return fail("too many elements: " + std::to_string(array.size()) + " given");
  }
  return values;
}

std::string rejection(std::string_view command, std::string_view fault) {
  std::string text = "invalid argument `request` for command `";
  text += command;
  text += "`: ";
  text += fault;
  return text;
}

// Finds `request` in the argument object and decodes it by the record's table.
Result<std::vector<Value>> decode_request(std::string_view command, const Json& arguments,
                                          const RecordSpec& record) {
  if (!arguments.is_object()) return fail(rejection(command, "missing required key `request`"));
  auto request = arguments.find("request");
  if (request == arguments.end()) {
    return fail(rejection(command, "missing required key `request`"));
  }
  Result<std::vector<Value>> values = fail("");
  if (request->is_object()) {
    values = decode_object(record, *request);
  } else if (request->is_array()) {
    values = decode_array(record, *request);
  } else {
    return fail(rejection(command, wrong_type("for `request`", *request,
                                              "record `" + std::string(record.name) + "`")));
  }
  if (!values) return fail(rejection(command, values.error()));
  return values;
}

// Parses the payload text, then decodes as `decode` does for parsed arguments.
template <class Record, class Decode>
Result<Record> decode_text(std::string_view command, std::string_view payload, Decode decode) {
  // The bridge only carries JSON, so raw bytes never arrive; a payload that is
  // not JSON text takes their place. The reader's message is not passed on:
  // it would name a line and column.
  Result<Json> arguments = parse_json(payload);
  if (!arguments) return fail(rejection(command, "argument payload is not JSON"));
  return decode(*arguments);
}

std::string take_text(std::vector<Value>& values, size_t i) {
  return std::get<std::string>(std::move(values[i]));
}

std::optional<std::string> take_optional_text(std::vector<Value>& values, size_t i) {
  if (auto* text = std::get_if<std::string>(&values[i])) return std::move(*text);
  return std::nullopt;
}

std::vector<std::string> take_list(std::vector<Value>& values, size_t i) {
  return std::get<std::vector<std::string>>(std::move(values[i]));
}

}  // namespace

template <ArgumentObject Arguments>
Result<AccountRequest> decode_account_request(std::string_view command,
                                              const Arguments& arguments) {
  auto values = decode_request(command, arguments, {"AccountRequest", kAccountKeys});
  if (!values) return fail(values.error());
  auto& v = *values;
  return AccountRequest{take_text(v, 0)};
}
template Result<AccountRequest> decode_account_request<Json>(std::string_view, const Json&);

Result<AccountRequest> decode_account_request(std::string_view command, std::string_view payload) {
  return decode_text<AccountRequest>(command, payload, [&](const Json& arguments) {
    return decode_account_request(command, arguments);
  });
}

template <ArgumentObject Arguments>
Result<OptionalAccountRequest> decode_optional_account_request(std::string_view command,
                                                               const Arguments& arguments) {
  auto values =
      decode_request(command, arguments, {"OptionalAccountRequest", kOptionalAccountKeys});
  if (!values) return fail(values.error());
  auto& v = *values;
  return OptionalAccountRequest{take_optional_text(v, 0)};
}
template Result<OptionalAccountRequest> decode_optional_account_request<Json>(std::string_view,
                                                                              const Json&);

Result<OptionalAccountRequest> decode_optional_account_request(std::string_view command,
                                                               std::string_view payload) {
  return decode_text<OptionalAccountRequest>(command, payload, [&](const Json& arguments) {
    return decode_optional_account_request(command, arguments);
  });
}

template <ArgumentObject Arguments>
Result<ActivationRequest> decode_activation_request(std::string_view command,
                                                    const Arguments& arguments) {
  auto values = decode_request(command, arguments, {"ActivationRequest", kActivationKeys});
  if (!values) return fail(values.error());
  auto& v = *values;
  return ActivationRequest{take_text(v, 0),          take_text(v, 1),
                           take_text(v, 2),          take_text(v, 3),
                           take_list(v, 4),          take_optional_text(v, 5),
                           take_optional_text(v, 6), take_optional_text(v, 7)};
}
template Result<ActivationRequest> decode_activation_request<Json>(std::string_view, const Json&);

Result<ActivationRequest> decode_activation_request(std::string_view command,
                                                    std::string_view payload) {
  return decode_text<ActivationRequest>(command, payload, [&](const Json& arguments) {
    return decode_activation_request(command, arguments);
  });
}

template <ArgumentObject Arguments>
Result<CustomerAuthRequest> decode_customer_auth_request(std::string_view command,
                                                         const Arguments& arguments) {
  auto values = decode_request(command, arguments, {"CustomerAuthRequest", kCustomerAuthKeys});
  if (!values) return fail(values.error());
  auto& v = *values;
  return CustomerAuthRequest{take_text(v, 0),     take_text(v, 1), take_text(v, 2),
                             take_text(v, 3),     take_text(v, 4), take_optional_text(v, 5),
                             std::get<bool>(v[6])};
}
template Result<CustomerAuthRequest> decode_customer_auth_request<Json>(std::string_view,
                                                                        const Json&);

Result<CustomerAuthRequest> decode_customer_auth_request(std::string_view command,
                                                         std::string_view payload) {
  return decode_text<CustomerAuthRequest>(command, payload, [&](const Json& arguments) {
    return decode_customer_auth_request(command, arguments);
  });
}

template <ArgumentObject Arguments>
Result<EmailCodeRequest> decode_email_code_request(std::string_view command,
                                                   const Arguments& arguments) {
  auto values = decode_request(command, arguments, {"EmailCodeRequest", kEmailCodeKeys});
  if (!values) return fail(values.error());
  auto& v = *values;
  return EmailCodeRequest{take_text(v, 0), take_optional_text(v, 1), take_text(v, 2),
                          take_optional_text(v, 3), take_optional_text(v, 4)};
}
template Result<EmailCodeRequest> decode_email_code_request<Json>(std::string_view, const Json&);

Result<EmailCodeRequest> decode_email_code_request(std::string_view command,
                                                   std::string_view payload) {
  return decode_text<EmailCodeRequest>(command, payload, [&](const Json& arguments) {
    return decode_email_code_request(command, arguments);
  });
}

template <ArgumentObject Arguments>
Result<RechargeRequest> decode_recharge_request(std::string_view command,
                                                const Arguments& arguments) {
  auto values = decode_request(command, arguments, {"RechargeRequest", kRechargeKeys});
  if (!values) return fail(values.error());
  auto& v = *values;
  return RechargeRequest{take_text(v, 0), take_text(v, 1)};
}
template Result<RechargeRequest> decode_recharge_request<Json>(std::string_view, const Json&);

Result<RechargeRequest> decode_recharge_request(std::string_view command,
                                                std::string_view payload) {
  return decode_text<RechargeRequest>(command, payload, [&](const Json& arguments) {
    return decode_recharge_request(command, arguments);
  });
}

template <ArgumentObject Arguments>
Result<ReadNotificationsRequest> decode_read_notifications_request(std::string_view command,
                                                                   const Arguments& arguments) {
  auto values =
      decode_request(command, arguments, {"ReadNotificationsRequest", kReadNotificationsKeys});
  if (!values) return fail(values.error());
  auto& v = *values;
  return ReadNotificationsRequest{take_text(v, 0), take_list(v, 1)};
}
template Result<ReadNotificationsRequest> decode_read_notifications_request<Json>(std::string_view,
                                                                                  const Json&);

Result<ReadNotificationsRequest> decode_read_notifications_request(std::string_view command,
                                                                   std::string_view payload) {
  return decode_text<ReadNotificationsRequest>(command, payload, [&](const Json& arguments) {
    return decode_read_notifications_request(command, arguments);
  });
}

template <ArgumentObject Arguments>
Result<SwitchApiKeyGroupRequest> decode_switch_api_key_group_request(std::string_view command,
                                                                     const Arguments& arguments) {
  auto values =
      decode_request(command, arguments, {"SwitchApiKeyGroupRequest", kSwitchApiKeyGroupKeys});
  if (!values) return fail(values.error());
  auto& v = *values;
  return SwitchApiKeyGroupRequest{take_text(v, 0), std::get<int64_t>(v[1]),
                                  std::get<int64_t>(v[2])};
}
template Result<SwitchApiKeyGroupRequest> decode_switch_api_key_group_request<Json>(
    std::string_view, const Json&);

Result<SwitchApiKeyGroupRequest> decode_switch_api_key_group_request(std::string_view command,
                                                                     std::string_view payload) {
  return decode_text<SwitchApiKeyGroupRequest>(command, payload, [&](const Json& arguments) {
    return decode_switch_api_key_group_request(command, arguments);
  });
}

}  // namespace velloran
