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

// `name` percent-decoded and in ASCII lower case, as a mail program reads a
// header name.
std::string header_name(std::string_view name) {
  std::string out = percent_decode(name);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// True when `part`, once percent-decoded, holds a control character (C0, DEL,
// or C1 in UTF-8) or a Unicode line or paragraph separator: a mail program
// decodes the field and would read a line break in it as the start of
// another header.
bool has_encoded_control(std::string_view part) {
  const std::string bytes = percent_decode(part);
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x20 || b == 0x7F) return true;
    std::string_view rest = std::string_view(bytes).substr(i);
    if (b == 0xC2 && rest.size() >= 2 && (static_cast<unsigned char>(rest[1]) & 0xE0) == 0x80) return true;  // C1
    if (rest.starts_with("\u2028") || rest.starts_with("\u2029")) return true;
  }
  return false;
}

// True when every field of a mailto query is "name=value" with a name the
// opener lets through, and no field but a body's value holds an encoded
// control character.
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
    // A body may hold line breaks; every other field ends up in a header.
    if (name != "body" && has_encoded_control(field)) return false;
    if (end == std::string_view::npos) return true;
    query.remove_prefix(end + 1);
  }
}

// True when `text` is written with digits and `symbols` only (%20 standing
// for a space and %23 for "#"), and holds at least one digit.
bool written_with(std::string_view text, std::string_view symbols) {
  bool digit = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (text.substr(i).starts_with("%20")) {
      c = ' ';
      i += 2;
    } else if (text.substr(i).starts_with("%23")) {
      c = '#';
      i += 2;
    }
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (symbols.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return digit;
}

// True when `number` (a tel URL after "tel:") is written as a phone number:
// digits, "+", "*", "#" and the visual separators "-", ".", "(", ")" and
// space, optionally followed by one extension ";ext=" of digits and
// separators. Other parameters are refused: phone-context may name a domain
// and isub carries any URI text, so a dialler would be handed letters that
// no phone number needs.
bool is_phone_number(std::string_view number) {
  static constexpr std::string_view kExtension = ";ext=";
  size_t parameter = number.find(';');
  if (parameter != std::string_view::npos) {
    std::string_view extension = number.substr(parameter);
    std::string name(extension.substr(0, kExtension.size()));
    for (char& c : name) c = ascii_lower(c);
    if (name != kExtension ||
        !written_with(extension.substr(kExtension.size()), "-.() ")) {
      return false;
    }
    number = number.substr(0, parameter);
  }
  return written_with(number, "+*#-.() ");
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
  std::string href = url->href();
  if (url->scheme == "mailto") {
    if (url->query && !mailto_headers_allowed(*url->query)) return std::nullopt;
    // The address (with any authority) is what precedes the query.
    std::string_view address = std::string_view(href).substr(0, href.find_first_of("?#"));
    if (has_encoded_control(address) || (url->fragment && has_encoded_control(*url->fragment))) {
      return std::nullopt;
    }
  }
  if (url->scheme == "tel" && !is_phone_number(std::string_view(href).substr(std::string_view("tel:").size()))) {
    return std::nullopt;
  }
  return href;
}

}  // namespace velloran
