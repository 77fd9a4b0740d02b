// Decoding the relay envelope: code, message, success verdict and payload.
#include "relay/envelope.h"

namespace velloran {
namespace {

// How each payload type is read from the payload value.
template <class T>
std::optional<T> decode_payload(const Json& payload) {
  // Every payload type without its own specialisation below is read as a record by read_record; a
  // payload that does not fit gives none, and so an envelope without data.
  return read_record<T>(payload);
}

// Groups come as a list rather than a single record, so they go through read_group_list instead of
// read_record.
template <>
std::optional<std::vector<CustomerGroup>> decode_payload(const Json& payload) {
  return read_group_list(payload);
}

// The Json payload is passed through as it is: a body of "null" or {"data":null} gives data
// holding a JSON null, not none.
template <>
std::optional<Json> decode_payload(const Json& payload) {
  return payload;
}

// A pointer into the parsed object, valid only while that object lives; nullptr when the key is
// missing or its value is not a string, so {"reason":5} lets the next source of the message be
// tried.
const std::string* member_text(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace

template <class T>
ResponseEnvelope<T> decode_envelope(std::string_view body) {
  ResponseEnvelope<T> envelope;
  Result<Json> parsed = parse_json(body);
  // A body that does not parse keeps code and data absent; only the message and the verdict are
  // set.
  if (!parsed) {
    envelope.message = "INVALID_RESPONSE";
    envelope.success = false;
    return envelope;
  }
  const Json& document = *parsed;
  // The whole document is the payload unless it is an object with a "data" member; a top-level
  // array is read as the payload itself.
  const Json* payload = &document;
  const std::string* text_code = nullptr;

  if (document.is_object()) {
    // A text code is kept apart from the integer one, because the verdict below reads it:
    // {"code":"SUCCESS"} sets text_code, and the integer code stays as as_int64 reports it.
    if (auto code = document.find("code"); code != document.end()) {
      envelope.code = as_int64(*code);
      if (code->is_string()) text_code = &code->get_ref<const std::string&>();
    }

    // The first string found wins, in this order: "reason", a text "code", "message",
    // "error"."message". For example, {"code":"FAIL","message":"x"} gives the message "FAIL".
    const std::string* message = member_text(document, "reason");
    if (message == nullptr) message = text_code;
    if (message == nullptr) message = member_text(document, "message");
    if (message == nullptr) {
      if (auto error = document.find("error"); error != document.end() && error->is_object()) {
        message = member_text(*error, "message");
      }
    }
    if (message != nullptr) envelope.message = *message;

    // A "data" member that is present is the payload even when it is null, and then decode_payload
    // receives that null.
    if (auto data = document.find("data"); data != document.end()) payload = &*data;
  }

  // The integer code is weighed first: 500 fails whatever else the body holds, while 0 or 200
  // passes. A text code must match exactly, so "ok" fails. A body with no code passes.
  if (envelope.code && *envelope.code != 0 && *envelope.code != 200) {
    envelope.success = false;
  } else if (text_code != nullptr) {
    envelope.success = *text_code == "SUCCESS" || *text_code == "OK";
  } else {
    envelope.success = true;
  }

  // The payload is decoded whatever the verdict, so a failed envelope can still carry data.
  envelope.data = decode_payload<T>(*payload);
  return envelope;
}

// decode_envelope is defined only in this file, so each payload type needs its instantiation here;
// a type left out compiles at the call site but fails to link.
template ResponseEnvelope<ApiKeysData> decode_envelope(std::string_view);
template ResponseEnvelope<std::vector<CustomerGroup>> decode_envelope(std::string_view);
template ResponseEnvelope<SwitchApiKeyGroupData> decode_envelope(std::string_view);
template ResponseEnvelope<CustomerProfile> decode_envelope(std::string_view);
template ResponseEnvelope<UsageData> decode_envelope(std::string_view);
template ResponseEnvelope<UsageDetailsData> decode_envelope(std::string_view);
template ResponseEnvelope<NotificationsData> decode_envelope(std::string_view);
template ResponseEnvelope<Json> decode_envelope(std::string_view);
template ResponseEnvelope<RechargeData> decode_envelope(std::string_view);
template ResponseEnvelope<ActivationCredentials> decode_envelope(std::string_view);
template ResponseEnvelope<RefreshedCredentials> decode_envelope(std::string_view);

ResponseEnvelope<ApiKeysData> decode_api_keys(std::string_view body) {
  return decode_envelope<ApiKeysData>(body);
}
ResponseEnvelope<std::vector<CustomerGroup>> decode_customer_groups(std::string_view body) {
  return decode_envelope<std::vector<CustomerGroup>>(body);
}
ResponseEnvelope<SwitchApiKeyGroupData> decode_switch_group_data(std::string_view body) {
  return decode_envelope<SwitchApiKeyGroupData>(body);
}
ResponseEnvelope<CustomerProfile> decode_customer_profile(std::string_view body) {
  return decode_envelope<CustomerProfile>(body);
}
ResponseEnvelope<UsageData> decode_usage_data(std::string_view body) {
  return decode_envelope<UsageData>(body);
}
ResponseEnvelope<UsageDetailsData> decode_usage_details(std::string_view body) {
  return decode_envelope<UsageDetailsData>(body);
}
ResponseEnvelope<NotificationsData> decode_notifications(std::string_view body) {
  return decode_envelope<NotificationsData>(body);
}
ResponseEnvelope<Json> decode_json_data(std::string_view body) { return decode_envelope<Json>(body); }
ResponseEnvelope<RechargeData> decode_recharge_data(std::string_view body) {
  return decode_envelope<RechargeData>(body);
}
ResponseEnvelope<ActivationCredentials> decode_activation_credentials(std::string_view body) {
  return decode_envelope<ActivationCredentials>(body);
}

}  // namespace velloran
