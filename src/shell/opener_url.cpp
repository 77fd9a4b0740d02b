#include "shell/opener_url.h"

#include "net/url.h"
#include "net/utf8.h"

namespace velloran {
namespace {

// Unicode's control characters (C0, DEL, C1) and its White_Space property.
bool is_control_or_white_space(char32_t c) {
  if (c <= 0x20 || (c >= 0x7F && c <= 0xA0)) return true;
  return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ascii_lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// `name` percent-decoded and in ASCII lower case, as a mail program reads a
// header name.
std::string header_name(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '%' && i + 2 < name.size() && hex_digit(name[i + 1]) >= 0 && hex_digit(name[i + 2]) >= 0) {
      out.push_back(ascii_lower(static_cast<char>(hex_digit(name[i + 1]) * 16 + hex_digit(name[i + 2]))));
      i += 2;
    } else {
      out.push_back(ascii_lower(name[i]));
    }
  }
  return out;
}

// True when every field of a mailto query is "name=value" with a name the
// opener lets through.
bool mailto_headers_allowed(std::string_view query) {
  static constexpr std::string_view kAllowed[] = {"to", "cc", "bcc", "subject", "body"};
  if (query.empty()) return true;
  for (;;) {
    size_t end = query.find('&');
    std::string_view field = query.substr(0, end);
    size_t equals = field.find('=');
    if (equals == std::string_view::npos) return false;
    std::string name = header_name(field.substr(0, equals));
    bool known = false;
    for (std::string_view allowed : kAllowed) known = known || name == allowed;
    if (!known) return false;
    if (end == std::string_view::npos) return true;
    query.remove_prefix(end + 1);
  }
}

}  // namespace

std::optional<std::string> opener_url(std::string_view text) {
  struct Scope {
    std::string_view prefix;
    std::string_view scheme;
  };
  static constexpr Scope kScope[] = {
      {"mailto:", "mailto"}, {"tel:", "tel"}, {"http://", "http"}, {"https://", "https"}};
  const Scope* scope = nullptr;
  for (const Scope& s : kScope) {
    if (text.starts_with(s.prefix)) scope = &s;
  }
  if (scope == nullptr) return std::nullopt;

  std::optional<std::u32string> code_points = decode_utf8_strict(text);
  if (!code_points) return std::nullopt;
  for (char32_t c : *code_points) {
    if (is_control_or_white_space(c)) return std::nullopt;
  }

  std::optional<Url> url = parse_url(text);
  if (!url || url->scheme != scope->scheme) return std::nullopt;
  if (url->scheme == "mailto" && url->query && !mailto_headers_allowed(*url->query)) return std::nullopt;
  return url->href();
}

}  // namespace velloran
