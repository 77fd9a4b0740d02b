// Layouts of the credential and profile records, and the activation answer.
#include "relay/credential_records.h"

#include "relay/record_reader.h"

namespace velloran {
namespace record_reading {

template <>
struct RecordLayout<CustomerProfile> {
  // Six fields, of which an array form needs only the first three; the three flags may be missing.
  static constexpr size_t kFields = 6;
  static constexpr size_t kMinElements = 3;  // the booleans may be left out
  template <class F>
  static bool read(F& f, CustomerProfile& r) {
    // The && chain stops at the first field that does not fit, which fails the whole profile.
    return f.field("id", r.id) && f.field("username", r.username) && f.field("email", r.email) &&
           f.flag("email_verified", r.email_verified) && f.flag("binding_required", r.binding_required) &&
           f.flag("can_bind_email", r.can_bind_email);
  }
};

template <>
struct RecordLayout<ActivationCredentials> {
  static constexpr size_t kFields = 6;
  // No element may be left out here, unlike in the profile.
  static constexpr size_t kMinElements = kFields;
  template <class F>
  static bool read(F& f, ActivationCredentials& r) {
    return f.field("access_token", r.access_token) && f.field("refresh_token", r.refresh_token) &&
           f.field("api_key", r.api_key) && f.field("expires_in", r.expires_in) &&
           f.field("expires_at", r.expires_at) && f.field("user", r.user);
  }
};

template <>
struct RecordLayout<RefreshedCredentials> {
  static constexpr size_t kFields = 3;
  static constexpr size_t kMinElements = kFields;
  template <class F>
  static bool read(F& f, RefreshedCredentials& r) {
    return f.field("access_token", r.access_token) && f.field("refresh_token", r.refresh_token) &&
           f.field("expires_in", r.expires_in);
  }
};

template <>
struct RecordLayout<ActivationEnvelope> {
  static constexpr size_t kFields = 3;
  static constexpr size_t kMinElements = kFields;
  template <class F>
  static bool read(F& f, ActivationEnvelope& r) {
    // data nests the credentials layout, whose user field nests the profile layout, so one
    // envelope read covers all three.
    return f.field("code", r.code) && f.field("reason", r.reason) && f.field("data", r.data);
  }
};

}  // namespace record_reading

template <class Record>
std::optional<Record> read_record(const Json& value) {
  return record_reading::read_top_level<Record>(value);
}

// The template is defined only in this file, so these three are the record types read_record can
// be used with; the envelope is read through parse_activation_envelope instead.
template std::optional<CustomerProfile> read_record(const Json&);
template std::optional<ActivationCredentials> read_record(const Json&);
template std::optional<RefreshedCredentials> read_record(const Json&);

std::optional<ActivationEnvelope> parse_activation_envelope(std::string_view body) {
  Result<JsonWithRepeats> parsed = parse_json_noting_repeats(body);
  // Text that is not JSON gives none before any field is looked at.
  if (!parsed) return std::nullopt;
  // A repeated key is judged against what each object's record knows, so the
  // records look the noted repeats up as they read.
  record_reading::RepeatedKeys repeats = record_reading::repeated_keys(*parsed);
  // Reading starts at the root, with an empty place name and the table of repeated keys.
  record_reading::Place root{&repeats, ""};
  ActivationEnvelope envelope;
  // Any field that does not fit, or a known key that is repeated, fails the whole envelope.
  if (!record_reading::read_record(parsed->value, root, envelope)) return std::nullopt;
  return envelope;
}

}  // namespace velloran
