// The stored text form of CustomerSession: written in declaration order,
// read by the strict rules (a known key twice makes the text corrupt).
#include "relay/customer_session.h"

#include "base/json.h"
#include "base/json_object_writer.h"
#include "net/utf8.h"
#include "relay/record_reader.h"

namespace velloran {
namespace record_reading {

template <>
struct RecordLayout<CustomerSession> {
  static constexpr size_t kFields = 6;
  static constexpr size_t kMinElements = kFields;

  // The members in declaration order, for the reader and the writer alike.
  template <class F, class Session>
  static bool fields(F& f, Session& r) {
    return f.field("base_url", r.base_url) && f.field("access_token", r.access_token) &&
           f.field("refresh_token", r.refresh_token) && f.field("api_key", r.api_key) &&
           f.field("expires_in", r.expires_in) && f.field("expires_at", r.expires_at);
  }

  template <class F>
  static bool read(F& f, CustomerSession& r) {
    return fields(f, r);
  }
};

}  // namespace record_reading

namespace {

using Layout = record_reading::RecordLayout<CustomerSession>;

// Whether every text of a session is valid UTF-8.
struct Utf8Check {
  bool field(std::string_view, const std::string& text) { return is_valid_utf8(text); }
  bool field(std::string_view, const std::optional<std::string>& text) {
    return !text || is_valid_utf8(*text);
  }
  bool field(std::string_view, const std::optional<uint64_t>&) { return true; }
};

// Hands each member to the object writer.
struct MemberWriter {
  JsonObjectWriter& writer;

  template <class T>
  bool field(std::string_view key, const T& value) {
    writer.field(key, value);
    return true;
  }
};

}  // namespace

Result<std::string> write_customer_session(const CustomerSession& session) {
  Utf8Check check;
  if (!Layout::fields(check, session)) return fail("a session text is not valid UTF-8");
  std::string out;
  JsonObjectWriter writer(out);
  MemberWriter members{writer};
  Layout::fields(members, session);
  writer.finish();
  return out;
}

std::optional<CustomerSession> read_customer_session(std::string_view text) {
  Result<JsonWithRepeats> parsed = parse_json_noting_repeats(text);
  if (!parsed) return std::nullopt;
  // A key the session knows, given twice, makes the text corrupt.
  record_reading::RepeatedKeys repeats = record_reading::repeated_keys(*parsed);
  CustomerSession session;
  if (!record_reading::read_record(parsed->value, record_reading::Place{&repeats, ""}, session)) {
    return std::nullopt;
  }
  return session;
}

}  // namespace velloran
