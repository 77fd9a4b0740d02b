// Places in a JSON document and the repeated keys looked up by place.
#include "relay/record_reader.h"

namespace velloran::record_reading {
namespace {

// A reference token of a JSON pointer: "~" and "/" escaped.
void append_token(std::string& pointer, std::string_view token) {
  pointer.push_back('/');
  for (char c : token) {
    if (c == '~') {
      pointer += "~0";
    } else if (c == '/') {
      pointer += "~1";
    } else {
      pointer.push_back(c);
    }
  }
}

}  // namespace

Place Place::child(std::string_view key) const {
  if (repeats == nullptr) return Place{};
  Place place{repeats, pointer};
  append_token(place.pointer, key);
  return place;
}

Place Place::child(size_t index) const {
  if (repeats == nullptr) return Place{};
  Place place{repeats, pointer};
  append_token(place.pointer, std::to_string(index));
  return place;
}

RepeatedKeys repeated_keys(const JsonWithRepeats& parsed) {
  RepeatedKeys repeats;
  for (const RepeatedKey& repeat : parsed.repeated) repeats.emplace(repeat.object.to_string(), repeat.key);
  return repeats;
}

}  // namespace velloran::record_reading
