// The stored text form of CustomerSession: written in declaration order,
// read by the strict rules (a known key twice makes the text corrupt).
#include "relay/customer_session.h"

#include <array>
#include <map>

#include "base/json.h"
#include "net/utf8.h"

namespace velloran {
namespace {

constexpr std::array<std::string_view, 6> kKeys = {"base_url", "access_token", "refresh_token",
                                                   "api_key",  "expires_in",   "expires_at"};

void append_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text) append_json_string(out, *text);
  else out += "null";
}

// Counts the keys of the outermost object, to find a known key given twice
// (the parsed value keeps only the last).
class TopLevelKeys : public nlohmann::json_sax<Json> {
 public:
  std::map<std::string, int> counts;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { ++depth_; return true; }
  bool key(string_t& key) override {
    if (depth_ == 1) ++counts[key];
    return true;
  }
  bool end_object() override { --depth_; return true; }
  bool start_array(std::size_t) override { ++depth_; return true; }
  bool end_array() override { --depth_; return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  int depth_ = 0;
};

bool read_text(const Json& value, std::string& out) {
  if (!value.is_string()) return false;
  out = value.get_ref<const std::string&>();
  return true;
}

bool read_optional_text(const Json& value, std::optional<std::string>& out) {
  if (value.is_null()) return true;
  if (!value.is_string()) return false;
  out = value.get_ref<const std::string&>();
  return true;
}

bool read_optional_u64(const Json& value, std::optional<uint64_t>& out) {
  if (value.is_null()) return true;
  auto number = as_uint64(value);
  if (!number) return false;
  out = *number;
  return true;
}

// Reads the six values given in field order; a null pointer is an absent key.
std::optional<CustomerSession> read_fields(const std::array<const Json*, 6>& values) {
  static const Json kNull;
  auto at = [&](size_t i) -> const Json& { return values[i] ? *values[i] : kNull; };
  CustomerSession session;
  if (!read_text(at(0), session.base_url)) return std::nullopt;
  if (!read_text(at(1), session.access_token)) return std::nullopt;
  if (!read_optional_text(at(2), session.refresh_token)) return std::nullopt;
  if (!read_text(at(3), session.api_key)) return std::nullopt;
  if (!read_optional_u64(at(4), session.expires_in)) return std::nullopt;
  if (!read_optional_text(at(5), session.expires_at)) return std::nullopt;
  return session;
}

}  // namespace

Result<std::string> write_customer_session(const CustomerSession& session) {
  const std::string* texts[] = {&session.base_url, &session.access_token, &session.api_key};
  for (const auto* text : texts) {
    if (!is_valid_utf8(*text)) return fail("a session text is not valid UTF-8");
  }
  for (const auto* text : {&session.refresh_token, &session.expires_at}) {
    if (*text && !is_valid_utf8(**text)) return fail("a session text is not valid UTF-8");
  }
  std::string out = "{\"base_url\":";
  append_json_string(out, session.base_url);
  out += ",\"access_token\":";
  append_json_string(out, session.access_token);
  out += ",\"refresh_token\":";
  append_optional_text(out, session.refresh_token);
  out += ",\"api_key\":";
  append_json_string(out, session.api_key);
  out += ",\"expires_in\":";
  out += session.expires_in ? std::to_string(*session.expires_in) : "null";
  out += ",\"expires_at\":";
  append_optional_text(out, session.expires_at);
  out += "}";
  return out;
}

std::optional<CustomerSession> read_customer_session(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::nullopt;
  const Json& value = *parsed;
  std::array<const Json*, 6> values{};
  if (value.is_object()) {
    TopLevelKeys keys;
    try {
      if (!Json::sax_parse(text, &keys)) return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
    for (size_t i = 0; i < kKeys.size(); ++i) {
      auto count = keys.counts.find(std::string(kKeys[i]));
      if (count != keys.counts.end() && count->second > 1) return std::nullopt;
      auto it = value.find(kKeys[i]);
      if (it != value.end()) values[i] = &*it;
    }
  } else if (value.is_array() && value.size() == kKeys.size()) {
    for (size_t i = 0; i < kKeys.size(); ++i) values[i] = &value[i];
    // In the array form every position is present; only null marks "none".
  } else {
    return std::nullopt;
  }
  return read_fields(values);
}

}  // namespace velloran
