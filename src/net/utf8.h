// UTF-8 encoding and strict decoding of code points.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velloran {

// Appends the UTF-8 form of code point `c` (at most U+10FFFF).
void append_utf8(std::string& out, char32_t c);

// The code points of `text`, or none when it is not well-formed UTF-8
// (overlong forms, surrogates and values above U+10FFFF included).
std::optional<std::u32string> decode_utf8_strict(std::string_view text);

}  // namespace velloran
