// The strict JSON layer: parsing that refuses what a lenient reader would let
// through, and the writers whose output form is fixed (numbers, strings).
//
// nlohmann::json (std::map objects: keys in byte order, a repeated key keeps its
// last value) holds parsed values. Never use dump() for floats: format_double
// gives the form the page and tests expect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace velloran {

using Json = nlohmann::json;

// Deepest nesting of arrays and objects that parse_json accepts.
inline constexpr int kMaxJsonDepth = 256;

// Parses one JSON value. Fails (with the reader's message) on a byte-order
// mark, a NUL byte, anything after the value, invalid UTF-8, or nesting deeper
// than kMaxJsonDepth.
Result<Json> parse_json(std::string_view text);

// A key that one object of a JSON text holds more than once.
struct RepeatedKey {
  Json::json_pointer object;  // where that object stands in the value ("" for the whole value)
  std::string key;
};

// A parsed value (each repeated key with its last value) and the keys that
// were repeated, so that a reader can refuse a repeat of the keys it knows.
struct JsonWithRepeats {
  Json value;
  std::vector<RepeatedKey> repeated;

  // Whether the object at `object` held `key` more than once.
  bool repeats(const Json::json_pointer& object, std::string_view key) const;
};

// Like parse_json, and also notes each key that an object repeats.
Result<JsonWithRepeats> parse_json_noting_repeats(std::string_view text);

// Like parse_json, but fails when any object holds the same key twice.
Result<Json> parse_json_unique_keys(std::string_view text);

// Shortest round-trip decimal form: plain notation with at least one
// fractional digit for magnitudes in [1e-5, 1e16) and zero ("1.0", "0.00001",
// "1000000000000000.0"), else "d[.ddd]e±N" ("1e+16", "1.5e-7"); NaN and the
// infinities give "null".
std::string format_double(double value);

// Appends `text` as a JSON string literal: only the quotation mark, the
// backslash and control characters are escaped; other UTF-8 stands as it is.
void append_json_string(std::string& out, std::string_view text);

// Appends a compact JSON text of `value` with objects in their stored key order
// and floats in the format_double form. Works for Json and nlohmann::ordered_json.
template <class BasicJson>
void append_json(std::string& out, const BasicJson& value);

// Compact text of `value` (see append_json).
template <class BasicJson>
std::string write_json(const BasicJson& value) {
  std::string out;
  append_json(out, value);
  return out;
}

// Two-space indented text of `value`, floats in the format_double form.
template <class BasicJson>
std::string write_json_pretty(const BasicJson& value);

// The exact kind of a JSON number or other value, as callers must tell them
// apart: an integer is never read from 1.0, 2e3 or a string.
enum class JsonKind { kNull, kBool, kInteger, kUnsigned, kFloat, kString, kArray, kObject };
JsonKind kind_of(const Json& value);

// The value as a signed 64-bit integer when it is a JSON integer in range.
std::optional<int64_t> as_int64(const Json& value);
// The value as an unsigned 64-bit integer when it is a non-negative JSON integer.
std::optional<uint64_t> as_uint64(const Json& value);

}  // namespace velloran
