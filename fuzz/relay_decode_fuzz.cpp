// Any bytes as a relay answer body: envelope and record decoding, the
// activation answer, the page items made from what decodes, and the input
// checks must neither crash nor hang, and keep their few invariants.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "relay/credential_records.h"
#include "relay/envelope.h"
#include "relay/input_checks.h"
#include "relay/page_items.h"
#include "relay/relay_records.h"

namespace {

using namespace velloran;

// Traps instead of asserting, so a broken invariant stops the fuzzer even in builds where assert
// is compiled out.
void require(bool condition) {
  if (!condition) __builtin_trap();
}

// Only crashes or hangs matter here; the decoded record is thrown away.
template <class R>
void read_only(const Json& value) {
  std::optional<R> record = read_record<R>(value);
  (void)record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);

  // The general decoder must hold data exactly when the body is JSON, and mark any other body as
  // failed with no code and the message INVALID_RESPONSE.
  ResponseEnvelope<Json> raw = decode_json_data(body);
  bool parses = parse_json(body).ok();
  require(raw.data.has_value() == parses);
  if (!parses) require(!raw.success && !raw.code && raw.message == "INVALID_RESPONSE");

  // Gathers the JSON of every page item so each item writer runs on decoded data; what it holds is
  // never checked.
  std::string out;
  // Only the first key becomes an item, so an empty list must be skipped before calling front().
  if (auto keys = decode_api_keys(body); keys.data && !keys.data->items.empty()) {
    append_json(out, api_key_item(keys.data->items.front()));
  }
  if (auto groups = decode_customer_groups(body); groups.data) {
    for (CustomerGroup& group : *groups.data) append_json(out, group_item(std::move(group)));
  }
  if (auto switched = decode_switch_group_data(body); switched.data) {
    append_json(out, group_item(switched.data->group));
  }
  if (auto profile = decode_customer_profile(body); profile.data) {
    append_json(out, *profile.data);
    out += write_json(profile_to_json(*profile.data));
  }
  if (auto usage = decode_usage_data(body); usage.data) {
    if (auto info = usage_from_data(std::move(*usage.data))) append_json(out, *info);
  }
  if (auto details = decode_usage_details(body); details.data) {
    for (const UsageDetailItem& item : usage_detail_items(std::move(details.data->items))) append_json(out, item);
  }
  if (auto notifications = decode_notifications(body); notifications.data) {
    for (const NotificationItem& item : notification_items(std::move(notifications.data->items))) {
      append_json(out, item);
    }
  }
  (void)decode_recharge_data(body);
  (void)decode_activation_credentials(body);
  (void)decode_envelope<RefreshedCredentials>(body);

  // The activation answer is stricter than the general reading of the same
  // text: whatever it accepts, the parsed body accepts as well.
  if (auto envelope = parse_activation_envelope(body)) {
    // Anything the activation reader accepts must also parse as plain JSON.
    require(parses);
    if (envelope->data) {
      Result<Json> parsed = parse_json(body);
      // When the body is not an object, the data is taken from the element at index 2 of the array
      // form.
      const Json& data = parsed->is_object() ? parsed->at("data") : parsed->at(2);
      // The general record reader must accept the same data the activation reader took.
      require(read_record<ActivationCredentials>(data).has_value());
    }
  }

  // Each record reader gets the whole value, of any JSON type, to test how it treats shapes it
  // does not expect.
  if (raw.data) {
    read_only<CustomerGroup>(*raw.data);
    read_only<RawApiKey>(*raw.data);
    read_only<UsageQuota>(*raw.data);
    read_only<RawNotification>(*raw.data);
    read_only<RawUsageDetail>(*raw.data);
  }

  (void)is_qq_email(body);
  (void)is_valid_account_id(body);
  (void)is_valid_password(body);
  (void)is_valid_verify_code(body);
  (void)is_valid_card_code(body);
  (void)is_valid_device_id(body);
  (void)normalize_email(body);
  return 0;
}
