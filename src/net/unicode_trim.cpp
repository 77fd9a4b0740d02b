// Unicode White_Space trimming over UTF-8 text.
#include "net/unicode_trim.h"

#include <cstdint>

namespace velloran {
namespace {

bool is_white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the white-space character that starts at `i`, or 0.
size_t white_space_at(std::string_view s, size_t i) {
  unsigned char b = s[i];
  if (b < 0x80) return is_white_space(b) ? 1 : 0;
  uint32_t c;
  size_t len;
  if ((b & 0xE0) == 0xC0) { c = b & 0x1F; len = 2; }
  else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; len = 3; }
  else return 0;  // no white-space character needs four bytes
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char t = s[i + k];
    if ((t & 0xC0) != 0x80) return 0;
    c = (c << 6) | (t & 0x3F);
  }
  // Overlong forms are not the character they spell.
  if ((len == 2 && c < 0x80) || (len == 3 && c < 0x800)) return 0;
  return is_white_space(c) ? len : 0;
}

// Length of the white-space character that ends just before `end`, or 0.
size_t white_space_before(std::string_view s, size_t end) {
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    size_t start = end - len;
    unsigned char b = s[start];
    if ((b & 0xC0) == 0x80) continue;  // still inside the character
    size_t found = white_space_at(s, start);
    return found == len ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t n = white_space_at(text, begin);
    if (n == 0) break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t n = white_space_before(text.substr(0, end), end);
    if (n == 0 || end - n < begin) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

}  // namespace velloran
