// Trimming by the Unicode White_Space property, independent of the locale.
#pragma once

#include <string_view>

namespace velloran {

// `text` (UTF-8) without White_Space characters at either end: TAB, LF, VT, FF,
// CR, SP, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000. U+FEFF and U+200B are not white space. Invalid UTF-8 is
// never trimmed.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace velloran
