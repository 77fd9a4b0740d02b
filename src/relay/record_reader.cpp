// Places in a JSON document and the search for repeated keys.
#include "relay/record_reader.h"

#include <vector>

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

RepeatedKeys find_repeated_keys(std::string_view text) {
  // The parser reports containers and keys as it meets them; the stack keeps
  // the pointer of each open container so a repeated key can be named by the
  // object it sits in.
  struct Open {
    bool object = false;
    std::string pointer;
    std::string key;            // last key seen (objects)
    size_t elements = 0;        // elements seen so far (arrays)
    std::set<std::string> keys; // keys seen so far (objects)
  };
  std::vector<Open> open;
  RepeatedKeys repeats;

  auto pointer_of_next_value = [&]() -> std::string {
    if (open.empty()) return "";
    Open& parent = open.back();
    std::string pointer = parent.pointer;
    if (parent.object) {
      append_token(pointer, parent.key);
    } else {
      append_token(pointer, std::to_string(parent.elements++));
    }
    return pointer;
  };

  Json::parser_callback_t note = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start: {
        Open container;
        container.object = event == Json::parse_event_t::object_start;
        container.pointer = pointer_of_next_value();
        open.push_back(std::move(container));
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open.empty() && parsed.is_string()) {
          Open& object = open.back();
          object.key = parsed.get_ref<const std::string&>();
          if (!object.keys.insert(object.key).second) repeats.emplace(object.pointer, object.key);
        }
        break;
      case Json::parse_event_t::value:
        if (!open.empty() && !open.back().object) ++open.back().elements;
        break;
    }
    // Everything is kept: a discarded container would silence the events of
    // what it holds, its end included.
    return true;
  };
  try {
    Json ignored = Json::parse(text.begin(), text.end(), note);
    (void)ignored;
  } catch (const Json::exception&) {
    // The caller has parsed the text already; a failure here cannot happen,
    // and would only mean fewer repeats noted.
  }
  return repeats;
}

}  // namespace velloran::record_reading
