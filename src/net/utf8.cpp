// UTF-8 by the Unicode well-formedness table (Unicode 3.9, table 3-7): every
// reader below takes its sequences from read_sequence.
#include "net/utf8.h"

#include <cstdint>
#include <cstring>

namespace velloran {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// One sequence read at a place in a text.
struct Sequence {
  char32_t code_point = 0;  // when well-formed
  size_t length = 1;        // the whole sequence, or the maximal ill-formed subpart (at least 1)
  bool well_formed = false;
};

// The sequence that starts at `bytes[i]` (i < bytes.size()).
inline Sequence read_sequence(std::string_view bytes, size_t i) {
  unsigned char lead = static_cast<unsigned char>(bytes[i]);
  if (lead < 0x80) return Sequence{lead, 1, true};
  size_t length;
  char32_t c;
  unsigned char lower = 0x80, upper = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return Sequence{};
  }
  for (size_t k = 1; k < length; ++k) {
    if (i + k >= bytes.size()) return Sequence{0, k, false};
    unsigned char next = static_cast<unsigned char>(bytes[i + k]);
    if (next < lower || next > upper) return Sequence{0, k, false};
    lower = 0x80;
    upper = 0xBF;
    c = (c << 6) | (next & 0x3F);
  }
  return Sequence{c, length, true};
}

// The index just after the run of ASCII bytes that starts at `i`, read eight
// bytes at a time: most texts are mostly ASCII.
size_t end_of_ascii(std::string_view bytes, size_t i) {
  while (i + 8 <= bytes.size()) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if (word & 0x8080808080808080u) break;
    i += 8;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = end_of_ascii(bytes, 0); i < bytes.size(); i = end_of_ascii(bytes, i)) {
    Sequence sequence = read_sequence(bytes, i);
    if (!sequence.well_formed) return false;
    i += sequence.length;
  }
  return true;
}

std::optional<std::u32string> decode_utf8_strict(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    Sequence sequence = read_sequence(text, i);
    if (!sequence.well_formed) return std::nullopt;
    out.push_back(sequence.code_point);
    i += sequence.length;
  }
  return out;
}

std::u32string decode_utf8_lossy(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    Sequence sequence = read_sequence(text, i);
    out.push_back(sequence.well_formed ? sequence.code_point : kReplacementCharacter);
    i += sequence.length;
  }
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    // A run of ASCII is copied whole.
    size_t end = end_of_ascii(bytes, i);
    out.append(bytes.substr(i, end - i));
    if (end == bytes.size()) break;
    Sequence sequence = read_sequence(bytes, end);
    if (sequence.well_formed) {
      out.append(bytes.substr(end, sequence.length));
    } else {
      out += kReplacement;
    }
    i = end + sequence.length;
  }
  return out;
}

}  // namespace velloran
