// Byte-string paths and their UTF-8 text form.
#include "codex_config/path_text.h"

#include <vector>

namespace velloran {
namespace {

std::string_view without_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// Length of the valid UTF-8 sequence at `i`, or 0 with `*prefix` set to the
// number of bytes that began one (at least 1) when it is invalid.
size_t utf8_sequence(std::string_view s, size_t i, size_t* prefix) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    *prefix = 1;
    return 0;
  }
  for (size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) {
      *prefix = k;
      return 0;
    }
    unsigned char b = byte(i + k);
    unsigned char lo = k == 1 ? low : 0x80;
    unsigned char hi = k == 1 ? high : 0xBF;
    if (b < lo || b > hi) {
      *prefix = k;
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string join_path(std::string_view base, std::string_view component) {
  std::string joined(base);
  if (!joined.empty() && joined.back() != '/') joined.push_back('/');
  joined.append(component);
  return joined;
}

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::optional<std::string> parent_folder(std::string_view path) {
  std::string_view trimmed = without_trailing_slashes(path);
  if (trimmed.empty()) return std::nullopt;  // the empty path or the root
  size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return std::string();  // relative: the current folder
  std::string_view parent = without_trailing_slashes(trimmed.substr(0, slash));
  if (parent.empty()) return std::string("/");
  return std::string(parent);
}

std::string final_component(std::string_view path) {
  std::string_view trimmed = without_trailing_slashes(path);
  size_t slash = trimmed.rfind('/');
  return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

bool same_path(std::string_view a, std::string_view b) {
  if (is_absolute_path(a) != is_absolute_path(b)) return false;
  return components(a) == components(b);
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    size_t prefix = 0;
    size_t length = utf8_sequence(bytes, i, &prefix);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t prefix = 0;
    size_t length = utf8_sequence(bytes, i, &prefix);
    if (length == 0) {
      text += "\xEF\xBF\xBD";
      i += prefix;
    } else {
      text.append(bytes.substr(i, length));
      i += length;
    }
  }
  return text;
}

}  // namespace velloran
