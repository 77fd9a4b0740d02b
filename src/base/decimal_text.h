// Whole numbers written as plain decimal text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velloran {

// The value of `text` when it is ASCII digits after at most one "+" and fits
// in 64 unsigned bits ("007" is 7, "+42" is 42); none for anything else (the
// empty text, a lone "+", a "-", blanks, other digits).
std::optional<uint64_t> parse_plain_decimal(std::string_view text);

}  // namespace velloran
