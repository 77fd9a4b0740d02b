// The text id of a page item, from an id that the relay sends in any JSON form.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"

namespace velloran {

// A non-empty string: unchanged (blanks stay). A JSON integer that fits 64 bits:
// its decimal digits. Any other number (12.0, 1e2, 10^20): the format_double
// form. The empty string, null, flags, lists, objects: none. Never fails.
std::optional<std::string> id_to_string(Json value);

}  // namespace velloran
