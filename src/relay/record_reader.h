// The one reader behind every relay record. A record is read from a JSON
// object by exact key (members it does not list are skipped) or from a JSON
// array by position, each value of exactly its field's JSON type; it comes out
// whole or not at all. Internal to the record files of this folder.
//
// A record describes itself by a RecordLayout specialisation:
//   template <> struct RecordLayout<R> {
//     static constexpr size_t kFields = ...;       // elements of the array form
//     static constexpr size_t kMinElements = ...;  // fewer fails (usually kFields)
//     template <class F> static bool read(F& f, R& r);  // f.field(key, r.x) && ...
//   };
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace velloran::record_reading {

// Keys that occur more than once in one object of a JSON text, as
// (JSON pointer of the object, key).
using RepeatedKeys = std::set<std::pair<std::string, std::string>>;

// The repeats that parse_json_noting_repeats noted, for looking up by place.
RepeatedKeys repeated_keys(const JsonWithRepeats& parsed);

// Where a value sits in its document. With `repeats` set (records read from
// the body text), a listed key that the text repeats fails the record; without
// it (records read from a parsed value) the last occurrence is all there is.
struct Place {
  const RepeatedKeys* repeats = nullptr;
  std::string pointer;

  Place child(std::string_view key) const;
  Place child(size_t index) const;
};

template <class R>
struct RecordLayout;

template <class R>
concept Record = requires { RecordLayout<R>::kFields; };

template <Record R>
bool read_record(const Json& value, const Place& place, R& out);

// Reading one value as a field's type; false when the JSON type does not fit.
inline bool read_value(const Json& value, const Place&, int64_t& out) {
  std::optional<int64_t> number = as_int64(value);
  if (!number) return false;
  out = *number;
  return true;
}

inline bool read_value(const Json& value, const Place&, uint64_t& out) {
  std::optional<uint64_t> number = as_uint64(value);
  if (!number) return false;
  out = *number;
  return true;
}

inline bool read_value(const Json& value, const Place&, double& out) {
  if (!value.is_number()) return false;
  out = value.get<double>();
  return true;
}

inline bool read_value(const Json& value, const Place&, std::string& out) {
  if (!value.is_string()) return false;
  out = value.get_ref<const std::string&>();
  return true;
}

inline bool read_value(const Json& value, const Place&, bool& out) {
  if (!value.is_boolean()) return false;
  out = value.get<bool>();
  return true;
}

template <Record R>
bool read_value(const Json& value, const Place& place, R& out) {
  return read_record(value, place, out);
}

// A list fails as a whole when one element fails.
template <Record R>
bool read_value(const Json& value, const Place& place, std::vector<R>& out) {
  if (!value.is_array()) return false;
  std::vector<R> list;
  list.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    R element{};
    if (!read_record(value[i], place.child(i), element)) return false;
    list.push_back(std::move(element));
  }
  out = std::move(list);
  return true;
}

// Hands a record's fields, one by one in declaration order, their values.
class FieldReader {
 public:
  FieldReader(const Json& record, const Place& place) : record_(record), place_(place) {}

  // A required field: absent or null fails.
  template <class T>
  bool field(std::string_view key, T& out) {
    const Json* value = nullptr;
    Place place;
    if (!take(key, value, place)) return false;
    if (value == nullptr || value->is_null()) return false;
    return read_value(*value, place, out);
  }

  // An optional field: absent or null gives none.
  template <class T>
  bool field(std::string_view key, std::optional<T>& out) {
    const Json* value = nullptr;
    Place place;
    if (!take(key, value, place)) return false;
    if (value == nullptr || value->is_null()) {
      out.reset();
      return true;
    }
    T read{};
    if (!read_value(*value, place, read)) return false;
    out = std::move(read);
    return true;
  }

  // A field of any JSON value: absent fails, null is a value like any other.
  bool field(std::string_view key, Json& out) {
    const Json* value = nullptr;
    Place place;
    if (!take(key, value, place)) return false;
    if (value == nullptr) return false;
    out = *value;
    return true;
  }

  // A boolean that is false when absent (also past the end of a short array)
  // but fails on null.
  bool flag(std::string_view key, bool& out) {
    const Json* value = nullptr;
    Place place;
    if (!take(key, value, place)) return false;
    if (value == nullptr) {
      out = false;
      return true;
    }
    return read_value(*value, place, out);
  }

 private:
  // The next field's value (null pointer when absent); false when the text
  // repeats the key.
  bool take(std::string_view key, const Json*& value, Place& place) {
    if (record_.is_array()) {
      size_t index = next_index_++;
      value = index < record_.size() ? &record_[index] : nullptr;
      place = place_.child(index);
      return true;
    }
    if (place_.repeats != nullptr &&
        place_.repeats->count({place_.pointer, std::string(key)}) != 0) {
      return false;
    }
    auto it = record_.find(key);
    value = it == record_.end() ? nullptr : &*it;
    place = place_.child(key);
    return true;
  }

  const Json& record_;
  const Place& place_;
  size_t next_index_ = 0;
};

template <Record R>
bool read_record(const Json& value, const Place& place, R& out) {
  using Layout = RecordLayout<R>;
  if (value.is_array()) {
    if (value.size() < Layout::kMinElements || value.size() > Layout::kFields) return false;
  } else if (!value.is_object()) {
    return false;
  }
  FieldReader reader(value, place);
  R record{};
  if (!Layout::read(reader, record)) return false;
  out = std::move(record);
  return true;
}

// A record from a whole value, as read_record<R> gives it. Each record file
// defines read_record<R> by this and instantiates it for its own records, so
// no other file instantiates a record whose layout it cannot see.
template <Record R>
std::optional<R> read_top_level(const Json& value) {
  R record{};
  if (!read_record(value, Place{}, record)) return std::nullopt;
  return record;
}

}  // namespace velloran::record_reading
