// Layouts of the relay account records.
#include "relay/relay_records.h"

#include "relay/record_reader.h"

namespace velloran {
namespace record_reading {

// The array form of a group must have exactly 5 elements, because kMinElements equals kFields. A
// null description still needs its element: [1,"n",null,"p",1.5] reads, with description none, but
// [1,"n"] fails.
template <>
struct RecordLayout<CustomerGroup> {
  // kFields also caps the array form, so read_record fails a 6-element array before any field is
  // read.
  static constexpr size_t kFields = 5;
  static constexpr size_t kMinElements = kFields;
  template <class F>
  static bool read(F& f, CustomerGroup& r) {
    // The && chain stops at the first failing field. In the array form FieldReader hands out
    // positions in call order, so the order of these calls is the element order; swapping two
    // calls swaps which element fills which member.
    return f.field("id", r.id) && f.field("name", r.name) && f.field("description", r.description) &&
           f.field("platform", r.platform) && f.field("rate_multiplier", r.rate_multiplier);
  }
};

// group is optional, so a key with "group": null, or with no "group" member, reads with group
// none. The array form still needs all 4 elements.
template <>
struct RecordLayout<RawApiKey> {
  static constexpr size_t kFields = 4;
  static constexpr size_t kMinElements = kFields;
  template <class F>
  static bool read(F& f, RawApiKey& r) {
    return f.field("id", r.id) && f.field("name", r.name) && f.field("status", r.status) &&
           f.field("group", r.group);
  }
};

// items is a vector of RawApiKey, so one key that fails fails the whole ApiKeysData. A missing or
// null "items" fails; an empty array gives no keys.
template <>
struct RecordLayout<ApiKeysData> {
  static constexpr size_t kFields = 1;
  static constexpr size_t kMinElements = kFields;
  template <class F>
  static bool read(F& f, ApiKeysData& r) {
    return f.field("items", r.items);
  }
};

// Unlike RawApiKey, group is required here, so a null or absent group fails the record.
template <>
struct RecordLayout<SwitchApiKeyGroupData> {
  static constexpr size_t kFields = 2;
  static constexpr size_t kMinElements = kFields;
  template <class F>
  static bool read(F& f, SwitchApiKeyGroupData& r) {
    return f.field("api_key_id", r.api_key_id) && f.field("group", r.group);
  }
};

// id is a Json member, so the Json overload of field reads it: an absent id fails, but null is
// kept as a value.
template <>
struct RecordLayout<RawNotification> {
  static constexpr size_t kFields = 5;
  static constexpr size_t kMinElements = kFields;
  template <class F>
  static bool read(F& f, RawNotification& r) {
    return f.field("id", r.id) && f.field("title", r.title) && f.field("content", r.content) &&
           f.field("created_at", r.created_at) && f.field("read", r.read);
  }
};

template <>
struct RecordLayout<NotificationsData> {
  static constexpr size_t kFields = 1;
  static constexpr size_t kMinElements = kFields;
  template <class F>
  static bool read(F& f, NotificationsData& r) {
    return f.field("items", r.items);
  }
};

// Token counts are doubles, so both 12 and 12.5 read, and null gives none; model is a required
// string.
template <>
struct RecordLayout<RawUsageDetail> {
  static constexpr size_t kFields = 5;
  static constexpr size_t kMinElements = kFields;
  template <class F>
  static bool read(F& f, RawUsageDetail& r) {
    return f.field("id", r.id) && f.field("model", r.model) && f.field("created_at", r.created_at) &&
           f.field("input_tokens", r.input_tokens) && f.field("output_tokens", r.output_tokens);
  }
};

template <>
struct RecordLayout<UsageDetailsData> {
  static constexpr size_t kFields = 1;
  static constexpr size_t kMinElements = kFields;
  template <class F>
  static bool read(F& f, UsageDetailsData& r) {
    return f.field("items", r.items);
  }
};

template <>
struct RecordLayout<UsageQuota> {
  static constexpr size_t kFields = 4;
  static constexpr size_t kMinElements = kFields;
  template <class F>
  static bool read(F& f, UsageQuota& r) {
    return f.field("limit", r.limit) && f.field("used", r.used) && f.field("remaining", r.remaining) &&
           f.field("unit", r.unit);
  }
};

template <>
struct RecordLayout<UsageData> {
  static constexpr size_t kFields = 7;
  static constexpr size_t kMinElements = kFields;
  template <class F>
  static bool read(F& f, UsageData& r) {
    // The wire keys "isValid" and "planName" differ from the member names. The key string must
    // match exactly, so "is_valid" would leave the member none rather than fail.
    return f.field("mode", r.mode) && f.field("isValid", r.is_valid) && f.field("planName", r.plan_name) &&
           f.field("balance", r.balance) && f.field("remaining", r.remaining) && f.field("unit", r.unit) &&
           f.field("quota", r.quota);
  }
};

// {} reads as a RechargeData with expires_at none. The array form needs exactly one element, so []
// fails and [null] gives none.
template <>
struct RecordLayout<RechargeData> {
  static constexpr size_t kFields = 1;
  static constexpr size_t kMinElements = kFields;
  template <class F>
  static bool read(F& f, RechargeData& r) {
    return f.field("expires_at", r.expires_at);
  }
};

}  // namespace record_reading

// read_top_level starts at Place{} with no repeats, so keys repeated in the source text are not
// checked on this path.
template <class Record>
std::optional<Record> read_record(const Json& value) {
  return record_reading::read_top_level<Record>(value);
}

// Callers see only the declaration in read_record.h, so each record read through it needs its
// explicit instantiation here.
template std::optional<CustomerGroup> read_record(const Json&);
template std::optional<RawApiKey> read_record(const Json&);
template std::optional<ApiKeysData> read_record(const Json&);
template std::optional<SwitchApiKeyGroupData> read_record(const Json&);
template std::optional<RawNotification> read_record(const Json&);
template std::optional<NotificationsData> read_record(const Json&);
template std::optional<RawUsageDetail> read_record(const Json&);
template std::optional<UsageDetailsData> read_record(const Json&);
template std::optional<UsageQuota> read_record(const Json&);
template std::optional<UsageData> read_record(const Json&);
template std::optional<RechargeData> read_record(const Json&);

// Only a JSON array passes, and an object fails. An empty array gives an empty list, not none.
std::optional<std::vector<CustomerGroup>> read_group_list(const Json& value) {
  std::vector<CustomerGroup> groups;
  if (!record_reading::read_value(value, record_reading::Place{}, groups)) return std::nullopt;
  return groups;
}

}  // namespace velloran
