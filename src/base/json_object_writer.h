// JsonObjectWriter: the one writer of a compact JSON object straight into a
// text, member by member in the order called, without a JSON tree.
//
// Values take the fixed forms of json.h: texts by append_json_string, floats
// by format_double, integers and flags as JSON has them, an absent optional as
// null, a list as [..], and a record by its own append_json(out, record)
// (found by argument lookup). Keys are the callers' own literals and are
// written as they stand, so they must need no escape.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json.h"

namespace velloran {

namespace object_writing {
template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
template <class T>
inline constexpr bool kIsList = false;
template <class T>
inline constexpr bool kIsList<std::vector<T>> = true;
}  // namespace object_writing

class JsonObjectWriter {
 public:
  // Opens the object at the end of `out`, which must outlive the writer.
  explicit JsonObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }

  template <class T>
  void field(std::string_view key, const T& value) {
    this->key(key);
    append_value(value);
  }

  // A member whose value is JSON text already.
  void raw(std::string_view key, std::string_view json) {
    this->key(key);
    out_ += json;
  }

  // Closes the object; nothing may be written after.
  void finish() { out_.push_back('}'); }

 private:
  void key(std::string_view key) {
    if (!first_) out_.push_back(',');
    first_ = false;
    out_.push_back('"');
    out_ += key;
    out_ += "\":";
  }

  template <class T>
  void append_value(const T& value) {
    if constexpr (std::same_as<T, bool>) {
      out_ += value ? "true" : "false";
    } else if constexpr (std::integral<T>) {
      out_ += std::to_string(value);
    } else if constexpr (std::floating_point<T>) {
      out_ += format_double(value);
    } else if constexpr (std::convertible_to<const T&, std::string_view>) {
      append_json_string(out_, value);
    } else if constexpr (object_writing::kIsOptional<T>) {
      if (value) {
        append_value(*value);
      } else {
        out_ += "null";
      }
    } else if constexpr (object_writing::kIsList<T>) {
      out_.push_back('[');
      for (size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out_.push_back(',');
        append_value(value[i]);
      }
      out_.push_back(']');
    } else {
      append_json(out_, value);
    }
  }

  std::string& out_;
  bool first_ = true;
};

}  // namespace velloran
