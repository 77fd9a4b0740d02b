// Strict JSON parsing and the fixed-form writers.
#include "base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace velloran {
namespace {

// Refuses what nlohmann would accept but we must not: a byte-order mark (which
// nlohmann skips) and a NUL byte (which it takes as the end of the text).
Status prescan(std::string_view text) {
  // Only the UTF-8 encoding of the mark at the very start of the text is refused here.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    return fail("JSON text starts with a byte-order mark");
  }
  // A NUL anywhere in the text refuses it before the parser runs.
  if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
    return fail("JSON text holds a NUL byte");
  }
  return {};
}

// Builds the value from nlohmann's SAX events, refusing nesting deeper than
// kMaxJsonDepth (recursive consumers would exhaust the stack) and noting every
// key that an object repeats; the last value of a repeated key is kept. The
// repeats noted inside a value that a later repeat replaced are dropped: the
// pointer they name now leads into the value that replaced it.
class DomBuilder {
 public:
  // A null `repeated` makes key() skip all repeat bookkeeping, for parse_json.
  explicit DomBuilder(std::vector<RepeatedKey>* repeated) : repeated_(repeated) {}

  // add never returns null, so each scalar event lets the parse go on.
  bool null() { return add(Json(nullptr)) != nullptr; }
  bool boolean(bool value) { return add(Json(value)) != nullptr; }
  bool number_integer(Json::number_integer_t value) { return add(Json(value)) != nullptr; }
  bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)) != nullptr; }
  bool number_float(Json::number_float_t value, const std::string&) {
    return add(Json(value)) != nullptr;
  }
  bool string(std::string& value) { return add(Json(std::move(value))) != nullptr; }
  bool binary(Json::binary_t& value) { return add(Json::binary(std::move(value))) != nullptr; }

  // The size hint is ignored. open applies the depth limit.
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // Example: in {"a":{"b":1,"b":2},"a":3} the inner repeat of "b" is noted at /a as entry 0. When
  // the second "a" arrives, entry 0 gets the range {0,1} under "a" and is marked dropped, because
  // that object is about to be replaced. Then ("", "a") is noted, so take() leaves only ("", "a").
  bool key(std::string& name) {
    Frame& frame = open_.back();
    if (repeated_ != nullptr) {
      // Where the repeats noted inside the previous member's value lie.
      if (frame.has_member && repeated_->size() > frame.value_first_repeat) {
        // The range is recorded when the next key arrives, before the repeat check. If the new key
        // repeats the member just finished, its own range is found and dropped as well.
        frame.repeats_inside[frame.key] = {frame.value_first_repeat, repeated_->size()};
      }
      if (frame.value->contains(name)) {
        if (auto inside = frame.repeats_inside.find(name); inside != frame.repeats_inside.end()) {
          std::fill(dropped_.begin() + inside->second.first, dropped_.begin() + inside->second.second, true);
          frame.repeats_inside.erase(inside);
        }
        repeated_->push_back(RepeatedKey{pointer(), name});
        dropped_.push_back(false);
      }
      // Resetting the mark after the push keeps this key's own repeat out of the range of its
      // value.
      frame.value_first_repeat = repeated_->size();
    }
    frame.has_member = true;
    frame.key = std::move(name);
    return true;
  }

  // Keeps the reader's message for parse to return. Returning false stops the parse.
  bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
    error_ = e.what();
    return false;
  }

  // Compacts the noted repeats in place, keeping their order and removing the dropped ones. It
  // moves the root out, so it is called once, after a successful parse.
  Json take() {
    if (repeated_ != nullptr) {
      size_t kept = 0;
      for (size_t i = 0; i < repeated_->size(); ++i) {
        if (dropped_[i]) continue;
        if (kept != i) (*repeated_)[kept] = std::move((*repeated_)[i]);
        ++kept;
      }
      repeated_->resize(kept);
    }
    return std::move(root_);
  }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    Json* value = nullptr;
    std::string token;  // where the container stands in its parent
    std::string key;    // the key whose value comes next (objects only)
    // Objects only, while repeats are noted: whether a key came yet, the
    // first repeat noted inside the current member's value, and for earlier
    // members whose values noted repeats, the range of those repeats.
    bool has_member = false;
    size_t value_first_repeat = 0;
    std::map<std::string, std::pair<size_t, size_t>> repeats_inside;
  };

  // Places `value` in the open container, or as the whole value.
  Json* add(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& frame = open_.back();
    if (frame.value->is_array()) {
      frame.value->push_back(std::move(value));
      return &frame.value->back();
    }
    // operator[] creates the slot for a new key and reuses it for a repeat, so the later value
    // replaces the earlier one.
    Json& slot = (*frame.value)[frame.key];
    slot = std::move(value);
    return &slot;
  }

  bool open(Json empty) {
    // The check runs before the container opens, so at most kMaxJsonDepth containers are open at
    // once. Opening a 257th nested one fails.
    if (open_.size() >= static_cast<size_t>(kMaxJsonDepth)) {
      error_ = "JSON text is nested too deeply";
      return false;
    }
    std::string token;
    if (!open_.empty()) {
      const Frame& parent = open_.back();
      // The token is taken before add. In an array the new element's index is the size before the
      // push, e.g. the third element gets "2".
      token = parent.value->is_array() ? std::to_string(parent.value->size()) : parent.key;
    }
    Json* value = add(std::move(empty));
    Frame& frame = open_.emplace_back();
    frame.value = value;
    frame.token = std::move(token);
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  Json::json_pointer pointer() const {
    Json::json_pointer where;
    // Frame 0 is the whole value and has no token. Called from key(), the pointer names the object
    // that holds the key, including the innermost open frame.
    for (size_t i = 1; i < open_.size(); ++i) where /= open_[i].token;
    return where;
  }

  Json root_;
  std::vector<Frame> open_;
  std::vector<RepeatedKey>* repeated_;
  std::vector<bool> dropped_;  // beside each noted repeat
  std::string error_;
};

// Flattened so that nlohmann's lexer is inlined into this one parse loop,
// whichever of its copies in other units the linker keeps: the relay answers
// are read here, and an out-of-line lexer costs them a tenth of their time
// (bench/answer_bench).
[[gnu::flatten]] Result<Json> parse(std::string_view text, std::vector<RepeatedKey>* repeated) {
  if (Status s = prescan(text); !s) return fail(s.error());
  DomBuilder builder(repeated);
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
      // A false result with no stored message, e.g. from the sax parser itself, falls back to "not
      // JSON".
      return fail(builder.error().empty() ? "not JSON" : builder.error());
    }
  } catch (const std::exception& e) {
    // Exceptions raised while parsing or building become failures instead of escaping.
    return fail(e.what());
  }
  return builder.take();
}

// Two spaces per nesting level, always on a new line.
void append_indent(std::string& out, int level) {
  out.push_back('\n');
  out.append(static_cast<size_t>(level) * 2, ' ');
}

template <class BasicJson>
void append_value(std::string& out, const BasicJson& value, int indent_level, bool pretty) {
  switch (value.type()) {
    case BasicJson::value_t::null:
    // Discarded and binary values, which JSON text cannot hold, are written as null.
    case BasicJson::value_t::discarded:
      out += "null";
      return;
    case BasicJson::value_t::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return;
    case BasicJson::value_t::number_integer:
      out += std::to_string(value.template get<int64_t>());
      return;
    case BasicJson::value_t::number_unsigned:
      out += std::to_string(value.template get<uint64_t>());
      return;
    case BasicJson::value_t::number_float:
      out += format_double(value.template get<double>());
      return;
    case BasicJson::value_t::string:
      append_json_string(out, value.template get_ref<const std::string&>());
      return;
    case BasicJson::value_t::binary:
      out += "null";
      return;
    case BasicJson::value_t::array: {
      // Empty containers stay "[]" or "{}" even in pretty mode, with no line break inside.
      if (value.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        // In pretty mode each element starts on its own line one level deeper, and the closing
        // bracket goes back to the container's level: [1] becomes "[\n  1\n]".
        if (pretty) append_indent(out, indent_level + 1);
        append_value(out, element, indent_level + 1, pretty);
      }
      if (pretty) append_indent(out, indent_level);
      out.push_back(']');
      return;
    }
    case BasicJson::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out.push_back('{');
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        if (pretty) append_indent(out, indent_level + 1);
        append_json_string(out, it.key());
        // Pretty output puts one space after the colon; compact output puts none.
        out += pretty ? ": " : ":";
        append_value(out, it.value(), indent_level + 1, pretty);
      }
      if (pretty) append_indent(out, indent_level);
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

// Passes no vector, so no repeat is noted.
Result<Json> parse_json(std::string_view text) { return parse(text, nullptr); }

Result<JsonWithRepeats> parse_json_noting_repeats(std::string_view text) {
  std::vector<RepeatedKey> repeated;
  Result<Json> value = parse(text, &repeated);
  if (!value) return fail(value.error());
  return JsonWithRepeats{std::move(value).value(), std::move(repeated)};
}

Result<Json> parse_json_unique_keys(std::string_view text) {
  Result<JsonWithRepeats> parsed = parse_json_noting_repeats(text);
  if (!parsed) return fail(parsed.error());
  // A repeat at any depth fails the whole parse, and only after the value is fully read.
  if (!parsed->repeated.empty()) return fail("JSON object holds a repeated key");
  return std::move(parsed->value);
}

// Linear scan over every noted repeat. The pointer must match exactly, so a repeat in a nested
// object does not count for its parent.
bool JsonWithRepeats::repeats(const Json::json_pointer& object, std::string_view key) const {
  for (const RepeatedKey& r : repeated) {
    if (r.key == key && r.object == object) return true;
  }
  return false;
}

std::string format_double(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  // to_chars in scientific form with no precision gives the shortest digits that read back to the
  // same double, e.g. "1.5e-07".
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "null";
  std::string_view sci(buffer, static_cast<size_t>(end - buffer));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  size_t e_pos = sci.find('e');
  std::string digits;
  // The mantissa digits without the point: 1.5e-07 gives "15" and exponent -7.
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars does not accept a leading '+', so it is stripped first.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  std::string out = negative ? "-" : "";
  // The sign comes from the text, so -0.0 writes "-0.0".
  if (value == 0 || (exponent >= -5 && exponent < 16)) {
    if (value == 0) {
      out += "0.0";
    } else if (exponent < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      // Example: 1234.5 has digits "12345" and exponent 3, so four integer digits and "1234.5".
      // 100 has digits "1" and exponent 2, padded to "100.0".
      size_t integer_digits = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= integer_digits) {
        out += digits;
        out.append(integer_digits - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, integer_digits);
        out.push_back('.');
        out += digits.substr(integer_digits);
      }
    }
    return out;
  }
  // The exponent is written with its sign and no leading zeros: 1e16 gives "1e+16", 1.5e-7 gives
  // "1.5e-7".
  out.push_back(digits[0]);
  if (digits.size() > 1) {
    out.push_back('.');
    out += digits.substr(1);
  }
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  out += std::to_string(exponent < 0 ? -exponent : exponent);
  return out;
}

// Bytes from 0x80 up are copied as they are, so invalid UTF-8 in `text` passes through unchanged.
void append_json_string(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (size_t i = 0; i < text.size(); ++i) {
    // Characters that need no escape are copied a run at a time.
    size_t end = i;
    while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x20 && text[end] != '"' &&
           text[end] != '\\') {
      ++end;
    }
    if (end > i) {
      out.append(text.substr(i, end - i));
      i = end;
      if (i == text.size()) break;
    }
    char c = text[i];
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out.push_back(kHex[u >> 4]);
          out.push_back(kHex[u & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

template <class BasicJson>
void append_json(std::string& out, const BasicJson& value) {
  append_value(out, value, 0, false);
}

template <class BasicJson>
std::string write_json_pretty(const BasicJson& value) {
  std::string out;
  append_value(out, value, 0, true);
  return out;
}

// The templates are defined only in this file, so callers can use append_json and
// write_json_pretty with just these two types.
template void append_json<Json>(std::string&, const Json&);
template void append_json<nlohmann::ordered_json>(std::string&, const nlohmann::ordered_json&);
template std::string write_json_pretty<Json>(const Json&);
template std::string write_json_pretty<nlohmann::ordered_json>(const nlohmann::ordered_json&);

// Discarded and binary values fall through to kNull.
JsonKind kind_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return JsonKind::kBool;
    case Json::value_t::number_integer:
      return JsonKind::kInteger;
    case Json::value_t::number_unsigned:
      return JsonKind::kUnsigned;
    case Json::value_t::number_float:
      return JsonKind::kFloat;
    case Json::value_t::string:
      return JsonKind::kString;
    case Json::value_t::array:
      return JsonKind::kArray;
    case Json::value_t::object:
      return JsonKind::kObject;
    default:
      return JsonKind::kNull;
  }
}

// An unsigned value also counts as number_integer in nlohmann, hence the second test. An unsigned
// value above INT64_MAX, such as 2^63, gives none.
std::optional<int64_t> as_int64(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    uint64_t u = value.get<uint64_t>();
    if (u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(u);
  }
  return std::nullopt;
}

// A negative integer gives none. Floats such as 1.0 never count, since only the integer kinds are
// read.
std::optional<uint64_t> as_uint64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer()) {
    int64_t i = value.get<int64_t>();
    if (i >= 0) return static_cast<uint64_t>(i);
  }
  return std::nullopt;
}

}  // namespace velloran
