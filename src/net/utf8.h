// UTF-8: the one reading of it that every layer shares. Well-formed means the
// Unicode table of well-formed byte sequences (no overlong forms, no encoded
// surrogates, nothing above U+10FFFF). Where text must be made whole, each
// maximal ill-formed subpart becomes one U+FFFD, as the Encoding Standard's
// decoder does (so "\xE2\x82A" is U+FFFD then "A").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velloran {

// Appends the UTF-8 form of code point `c` (at most U+10FFFF).
void append_utf8(std::string& out, char32_t c);

// True when all of `bytes` is well-formed UTF-8 (the empty text is).
bool is_valid_utf8(std::string_view bytes);

// The code points of `text`, or none when it is not well-formed UTF-8.
std::optional<std::u32string> decode_utf8_strict(std::string_view text);

// The code points of `text`, each maximal ill-formed subpart read as U+FFFD.
std::u32string decode_utf8_lossy(std::string_view text);

// `bytes` as UTF-8 text: well-formed sequences copied as they are, each
// maximal ill-formed subpart replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace velloran
