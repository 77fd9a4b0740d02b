// Strict JSON parsing and the fixed-form writers.
#include "base/json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace velloran {
namespace {

// Refuses what nlohmann would accept but we must not: a byte-order mark (which
// nlohmann skips), a NUL byte, and nesting deeper than kMaxJsonDepth (which
// could exhaust the stack of recursive consumers).
Status prescan(std::string_view text) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    return fail("JSON text starts with a byte-order mark");
  }
  if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
    return fail("JSON text holds a NUL byte");
  }
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return fail("JSON text is nested too deeply");
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return {};
}

Result<Json> parse(std::string_view text, bool unique_keys) {
  if (Status s = prescan(text); !s) return fail(s.error());
  std::vector<std::set<std::string>> open_objects;
  bool repeated = false;
  Json::parser_callback_t check_keys = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && parsed.is_string() &&
            !open_objects.back().insert(parsed.get_ref<const std::string&>()).second) {
          repeated = true;
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    Json value = unique_keys ? Json::parse(text.begin(), text.end(), check_keys)
                             : Json::parse(text.begin(), text.end());
    if (repeated) return fail("JSON object holds a repeated key");
    return value;
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

void append_indent(std::string& out, int level) {
  out.push_back('\n');
  out.append(static_cast<size_t>(level) * 2, ' ');
}

template <class BasicJson>
void append_value(std::string& out, const BasicJson& value, int indent_level, bool pretty) {
  switch (value.type()) {
    case BasicJson::value_t::null:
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
      if (value.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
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

Result<Json> parse_json(std::string_view text) { return parse(text, false); }

Result<Json> parse_json_unique_keys(std::string_view text) { return parse(text, true); }

std::string format_double(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "null";
  std::string_view sci(buffer, static_cast<size_t>(end - buffer));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  std::string out = negative ? "-" : "";
  if (value == 0 || (exponent >= -5 && exponent < 16)) {
    if (value == 0) {
      out += "0.0";
    } else if (exponent < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    } else {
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

void append_json_string(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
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

template void append_json<Json>(std::string&, const Json&);
template void append_json<nlohmann::ordered_json>(std::string&, const nlohmann::ordered_json&);
template std::string write_json_pretty<Json>(const Json&);
template std::string write_json_pretty<nlohmann::ordered_json>(const nlohmann::ordered_json&);

JsonKind kind_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean: return JsonKind::kBool;
    case Json::value_t::number_integer: return JsonKind::kInteger;
    case Json::value_t::number_unsigned: return JsonKind::kUnsigned;
    case Json::value_t::number_float: return JsonKind::kFloat;
    case Json::value_t::string: return JsonKind::kString;
    case Json::value_t::array: return JsonKind::kArray;
    case Json::value_t::object: return JsonKind::kObject;
    default: return JsonKind::kNull;
  }
}

std::optional<int64_t> as_int64(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    uint64_t u = value.get<uint64_t>();
    if (u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(u);
  }
  return std::nullopt;
}

std::optional<uint64_t> as_uint64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer()) {
    int64_t i = value.get<int64_t>();
    if (i >= 0) return static_cast<uint64_t>(i);
  }
  return std::nullopt;
}

}  // namespace velloran
