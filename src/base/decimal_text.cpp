// Plain decimal text.
#include "base/decimal_text.h"

namespace velloran {

std::optional<uint64_t> parse_plain_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Checks for overflow before multiplying. With 1844674407370955161 read so far, a final 5
    // gives exactly UINT64_MAX and a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace velloran
