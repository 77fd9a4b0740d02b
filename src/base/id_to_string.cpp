// Text ids from JSON ids.
#include "base/id_to_string.h"

#include <cmath>
#include <utility>

namespace velloran {

std::optional<std::string> id_to_string(Json value) {
  switch (kind_of(value)) {
    case JsonKind::kString: {
      auto& text = value.get_ref<std::string&>();
      if (text.empty()) return std::nullopt;
      return std::move(text);
    }
    case JsonKind::kInteger:
      return std::to_string(value.get<int64_t>());
    case JsonKind::kUnsigned:
      return std::to_string(value.get<uint64_t>());
    case JsonKind::kFloat: {
      // A parsed value is always finite; one built in code may not be, and
      // "null" is no id.
      double number = value.get<double>();
      if (!std::isfinite(number)) return std::nullopt;
      return format_double(number);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace velloran
