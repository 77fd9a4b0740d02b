// Decoding of `request` by each record's layout: the record lists its keys
// once, with their fields, in field order; the field's type gives the value's
// kind. One routine walks a layout for the object and the array form.
#include "customer/records/request_decoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"

namespace velloran {
namespace {

// A request record describes itself as a relay record's RecordLayout does:
//   template <> struct RequestLayout<R> {
//     static constexpr std::string_view kName = "R";  // named in faults
//     template <class F> static bool fields(F& f, R& r);  // f("key", r.x) && ...
//   };
// A field's type is its kind: std::string a text, std::optional<std::string>
// a text that may be absent or null, std::vector<std::string> a list of
// texts, bool a flag, int64_t a signed 64-bit integer. Only the optional text
// may be left out.
template <class R>
struct RequestLayout;

template <>
struct RequestLayout<AccountRequest> {
  static constexpr std::string_view kName = "AccountRequest";
  template <class F>
  static bool fields(F& f, AccountRequest& r) {
    return f("accountId", r.account_id);
  }
};

template <>
struct RequestLayout<OptionalAccountRequest> {
  static constexpr std::string_view kName = "OptionalAccountRequest";
  template <class F>
  static bool fields(F& f, OptionalAccountRequest& r) {
    return f("accountId", r.account_id);
  }
};

template <>
struct RequestLayout<ActivationRequest> {
  static constexpr std::string_view kName = "ActivationRequest";
  template <class F>
  static bool fields(F& f, ActivationRequest& r) {
    return f("baseUrl", r.base_url) && f("code", r.code) && f("deviceId", r.device_id) &&
           f("accountId", r.account_id) && f("existingAccountIds", r.existing_account_ids) &&
           f("email", r.email) && f("verifyCode", r.verify_code) && f("password", r.password);
  }
};

template <>
struct RequestLayout<CustomerAuthRequest> {
  static constexpr std::string_view kName = "CustomerAuthRequest";
  template <class F>
  static bool fields(F& f, CustomerAuthRequest& r) {
    return f("accountId", r.account_id) && f("baseUrl", r.base_url) && f("deviceId", r.device_id) &&
           f("email", r.email) && f("password", r.password) && f("verifyCode", r.verify_code) &&
           f("bind", r.bind);
  }
};

template <>
struct RequestLayout<EmailCodeRequest> {
  static constexpr std::string_view kName = "EmailCodeRequest";
  template <class F>
  static bool fields(F& f, EmailCodeRequest& r) {
    return f("baseUrl", r.base_url) && f("accountId", r.account_id) && f("email", r.email) &&
           f("code", r.code) && f("deviceId", r.device_id);
  }
};

template <>
struct RequestLayout<RechargeRequest> {
  static constexpr std::string_view kName = "RechargeRequest";
  template <class F>
  static bool fields(F& f, RechargeRequest& r) {
    return f("accountId", r.account_id) && f("code", r.code);
  }
};

template <>
struct RequestLayout<ReadNotificationsRequest> {
  static constexpr std::string_view kName = "ReadNotificationsRequest";
  template <class F>
  static bool fields(F& f, ReadNotificationsRequest& r) {
    return f("accountId", r.account_id) && f("notificationIds", r.notification_ids);
  }
};

template <>
struct RequestLayout<SwitchApiKeyGroupRequest> {
  static constexpr std::string_view kName = "SwitchApiKeyGroupRequest";
  template <class F>
  static bool fields(F& f, SwitchApiKeyGroupRequest& r) {
    return f("accountId", r.account_id) && f("apiKeyId", r.api_key_id) && f("groupId", r.group_id);
  }
};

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

// Converting one value into its field; the fault text, or none.
std::optional<std::string> convert(std::string_view key, const Json& value, std::string& out) {
  if (!value.is_string()) return wrong_type(for_key(key), value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> convert(std::string_view key, const Json& value,
                                   std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return std::nullopt;
  }
  if (!value.is_string()) return wrong_type(for_key(key), value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> convert(std::string_view key, const Json& value,
                                   std::vector<std::string>& out) {
  if (!value.is_array()) return wrong_type(for_key(key), value, "a list");
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const Json& element : value) {
    if (!element.is_string()) return wrong_type("in `" + std::string(key) + "`", element, "a string");
    texts.push_back(element.get<std::string>());
  }
  out = std::move(texts);
  return std::nullopt;
}

std::optional<std::string> convert(std::string_view key, const Json& value, bool& out) {
  if (!value.is_boolean()) return wrong_type(for_key(key), value, "a flag");
  out = value.get<bool>();
  return std::nullopt;
}

std::optional<std::string> convert(std::string_view key, const Json& value, int64_t& out) {
  if (std::optional<int64_t> number = as_int64(value)) {
    out = *number;
    return std::nullopt;
  }
  if (value.is_number_unsigned()) {
    return "value out of range " + for_key(key) + ": " + describe(value) +
           ", expected a signed 64-bit integer";
  }
  return wrong_type(for_key(key), value, "an integer");
}

template <class T>
constexpr bool is_required(const T&) {
  return true;
}
constexpr bool is_required(const std::optional<std::string>&) { return false; }

// The object form: keys matched exactly. The fault reported is the type fault
// of the known key first in byte order (std::string_view compares its chars as
// unsigned bytes), else the first missing required key in field order.
template <class R>
Result<R> decode_object(const Json& object) {
  R record{};
  std::optional<std::pair<std::string_view, std::string>> type_fault;
  std::optional<std::string_view> missing;
  auto take = [&](std::string_view key, auto& field) {
    auto found = object.find(key);
    if (found == object.end()) {
      if (is_required(field) && !missing) missing = key;
      return true;
    }
    std::optional<std::string> fault = convert(key, *found, field);
    if (fault && (!type_fault || key < type_fault->first)) type_fault.emplace(key, std::move(*fault));
    return true;
  };
  RequestLayout<R>::fields(take, record);
  if (type_fault) return fail(std::move(type_fault->second));
  if (missing) return fail("missing key `" + std::string(*missing) + "`");
  return record;
}

// The array form: the record's values by position. The first element with a
// type fault is reported, else a length other than the record's key count.
template <class R>
Result<R> decode_array(const Json& array) {
  R record{};
  size_t keys = 0;
  std::optional<std::string> fault;
  auto take = [&](std::string_view key, auto& field) {
    size_t index = keys++;
    if (index < array.size()) fault = convert(key, array[index], field);
    return !fault;
  };
  if (!RequestLayout<R>::fields(take, record)) return fail(std::move(*fault));
  if (array.size() < keys) {
    return fail("too few elements: " + std::to_string(array.size()) + " given, record `" +
                std::string(RequestLayout<R>::kName) + "` has " + std::to_string(keys) +
                (keys == 1 ? " key" : " keys"));
  }
  if (array.size() > keys) return fail("too many elements: " + std::to_string(array.size()) + " given");
  return record;
}

std::string rejection(std::string_view command, std::string_view fault) {
  std::string text = "invalid argument `request` for command `";
  text += command;
  text += "`: ";
  text += fault;
  return text;
}

// Finds `request` in the argument object and decodes it by the record's layout.
template <class R>
Result<R> decode_request(std::string_view command, const Json& arguments) {
  if (!arguments.is_object()) return fail(rejection(command, "missing required key `request`"));
  auto request = arguments.find("request");
  if (request == arguments.end()) {
    return fail(rejection(command, "missing required key `request`"));
  }
  Result<R> record = fail("");
  if (request->is_object()) {
    record = decode_object<R>(*request);
  } else if (request->is_array()) {
    record = decode_array<R>(*request);
  } else {
    return fail(rejection(command, wrong_type("for `request`", *request,
                                              "record `" + std::string(RequestLayout<R>::kName) + "`")));
  }
  if (!record) return fail(rejection(command, record.error()));
  return record;
}

// Parses the payload text, then decodes as for parsed arguments.
template <class R>
Result<R> decode_text(std::string_view command, std::string_view payload) {
  // The bridge only carries JSON, so raw bytes never arrive; a payload that is
  // not JSON text takes their place. The reader's message is not passed on:
  // it would name a line and column.
  Result<Json> arguments = parse_json(payload);
  if (!arguments) return fail(rejection(command, "argument payload is not JSON"));
  return decode_request<R>(command, *arguments);
}

}  // namespace

template <ArgumentObject Arguments>
Result<AccountRequest> decode_account_request(std::string_view command, const Arguments& arguments) {
  return decode_request<AccountRequest>(command, arguments);
}
template Result<AccountRequest> decode_account_request<Json>(std::string_view, const Json&);
Result<AccountRequest> decode_account_request(std::string_view command, std::string_view payload) {
  return decode_text<AccountRequest>(command, payload);
}

template <ArgumentObject Arguments>
Result<OptionalAccountRequest> decode_optional_account_request(std::string_view command, const Arguments& arguments) {
  return decode_request<OptionalAccountRequest>(command, arguments);
}
template Result<OptionalAccountRequest> decode_optional_account_request<Json>(std::string_view, const Json&);
Result<OptionalAccountRequest> decode_optional_account_request(std::string_view command, std::string_view payload) {
  return decode_text<OptionalAccountRequest>(command, payload);
}

template <ArgumentObject Arguments>
Result<ActivationRequest> decode_activation_request(std::string_view command, const Arguments& arguments) {
  return decode_request<ActivationRequest>(command, arguments);
}
template Result<ActivationRequest> decode_activation_request<Json>(std::string_view, const Json&);
Result<ActivationRequest> decode_activation_request(std::string_view command, std::string_view payload) {
  return decode_text<ActivationRequest>(command, payload);
}

template <ArgumentObject Arguments>
Result<CustomerAuthRequest> decode_customer_auth_request(std::string_view command, const Arguments& arguments) {
  return decode_request<CustomerAuthRequest>(command, arguments);
}
template Result<CustomerAuthRequest> decode_customer_auth_request<Json>(std::string_view, const Json&);
Result<CustomerAuthRequest> decode_customer_auth_request(std::string_view command, std::string_view payload) {
  return decode_text<CustomerAuthRequest>(command, payload);
}

template <ArgumentObject Arguments>
Result<EmailCodeRequest> decode_email_code_request(std::string_view command, const Arguments& arguments) {
  return decode_request<EmailCodeRequest>(command, arguments);
}
template Result<EmailCodeRequest> decode_email_code_request<Json>(std::string_view, const Json&);
Result<EmailCodeRequest> decode_email_code_request(std::string_view command, std::string_view payload) {
  return decode_text<EmailCodeRequest>(command, payload);
}

template <ArgumentObject Arguments>
Result<RechargeRequest> decode_recharge_request(std::string_view command, const Arguments& arguments) {
  return decode_request<RechargeRequest>(command, arguments);
}
template Result<RechargeRequest> decode_recharge_request<Json>(std::string_view, const Json&);
Result<RechargeRequest> decode_recharge_request(std::string_view command, std::string_view payload) {
  return decode_text<RechargeRequest>(command, payload);
}

template <ArgumentObject Arguments>
Result<ReadNotificationsRequest> decode_read_notifications_request(std::string_view command, const Arguments& arguments) {
  return decode_request<ReadNotificationsRequest>(command, arguments);
}
template Result<ReadNotificationsRequest> decode_read_notifications_request<Json>(std::string_view, const Json&);
Result<ReadNotificationsRequest> decode_read_notifications_request(std::string_view command, std::string_view payload) {
  return decode_text<ReadNotificationsRequest>(command, payload);
}

template <ArgumentObject Arguments>
Result<SwitchApiKeyGroupRequest> decode_switch_api_key_group_request(std::string_view command, const Arguments& arguments) {
  return decode_request<SwitchApiKeyGroupRequest>(command, arguments);
}
template Result<SwitchApiKeyGroupRequest> decode_switch_api_key_group_request<Json>(std::string_view, const Json&);
Result<SwitchApiKeyGroupRequest> decode_switch_api_key_group_request(std::string_view command, std::string_view payload) {
  return decode_text<SwitchApiKeyGroupRequest>(command, payload);
}

}  // namespace velloran
