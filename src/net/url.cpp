// The WHATWG basic URL parser as a state machine over code points, the host
// parser (domains through IDNA, IPv4, IPv6, opaque hosts) and the serialiser.
#include "net/url.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdlib>

#include "net/unicode_trim.h"
#include "net/utf8.h"

namespace velloran {
namespace {

// Marks the position past the end of input. It lies above every Unicode code point, so no real
// character equals it and is_alpha, is_digit and is_hex all reject it.
constexpr char32_t kEof = 0xFFFFFFFF;

// ---- UTF-8 ----------------------------------------------------------------

std::string to_utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

// ---- Character classes ----------------------------------------------------

bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char32_t to_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
// Meaningful only after is_hex has accepted `c`. Letters go through to_lower first, so 'B' and 'b'
// both give 11.
int hex_value(char32_t c) {
  if (is_digit(c)) return static_cast<int>(c - '0');
  return static_cast<int>(to_lower(c) - 'a' + 10);
}

bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// A domain is tested after percent-decoding and IDNA, so on top of the host set it also refuses
// every C0 control, '%' and DEL.
bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// Every C0 control and everything above '~' (DEL and all non-ASCII) is encoded in every set. The
// switch lists only the printable ASCII that each set adds.
bool in_encode_set(char32_t c, EncodeSet set) {
  if (c <= 0x1F || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::kSpecialQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::kPath:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
             c == '{' || c == '}';
    case EncodeSet::kUserinfo:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
             c == '{' || c == '}' || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

// A code point outside the set is printable ASCII at this point, so it goes out as one byte.
// Otherwise each byte of its UTF-8 form becomes "%XX" in upper-case hex; a space in the path set
// gives "%20".
void append_encoded(std::string& out, char32_t c, EncodeSet set) {
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string bytes;
  append_utf8(bytes, c);
  for (unsigned char b : bytes) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
}

// ---- IPv4 -----------------------------------------------------------------

// The IPv4 number parser: decimal, "0x" hex or leading-zero octal. Values that
// overflow 64 bits are clamped above every limit the callers check.
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
  // An empty part, as in "1..2", is not a number.
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // "0x" alone strips to nothing and yields 0. A lone "0" stays decimal, while "010" is read as
  // octal and gives 8.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  uint64_t value = 0;
  for (char ch : s) {
    unsigned char c = ch;
    int digit;
    if (radix == 16 && is_hex(c)) digit = hex_value(c);
    else if (radix == 10 && is_digit(c)) digit = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    else return std::nullopt;
    // Clamping before the multiply keeps value*radix+digit below 2^60, so nothing wraps. The
    // result still exceeds 2^32, the largest limit parse_ipv4 checks.
    if (value > (UINT64_MAX >> 8)) value = UINT64_MAX >> 8;  // already far out of range
    value = value * radix + digit;
  }
  return value;
}

// Always returns at least one part: "" gives one empty part, and "a." gives "a" and "".
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<uint32_t> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  uint64_t last = numbers.back();
  // With n numbers the last must stay below 256^(5-n): below 2^32 when it stands alone, below 256
  // when there are four.
  if (last >= (uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  uint64_t ipv4 = last;
  for (size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(ipv4);
}

std::string serialize_ipv4(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// ---- IPv6 -----------------------------------------------------------------

std::optional<std::array<uint16_t, 8>> parse_ipv6(std::u32string_view in) {
  // Pieces fill left to right. `compress` records the piece index just after a "::", and the
  // pieces written after it are moved to the end once input runs out. "1::2" leaves 1 in piece 0,
  // compress at 2 and 2 in piece 2; the swap then moves the 2 to piece 7, giving 1:0:0:0:0:0:0:2.
  std::array<uint16_t, 8> address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  auto at = [&](size_t i) -> char32_t { return i < in.size() ? in[i] : kEof; };
  // A leading colon is valid only as "::", which counts one zero piece and sets compress to 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    // This is the second colon of a "::" in the middle. The piece index advances past one zero
    // piece, and a second "::" fails.
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    uint32_t value = 0;
    int length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        std::optional<uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return std::nullopt;
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          uint32_t number = at(p) - '0';
          if (!ipv4_piece) ipv4_piece = number;
          else if (*ipv4_piece == 0) return std::nullopt;
          else ipv4_piece = *ipv4_piece * 10 + number;
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // A single colon must be followed by more text, so "1:" fails.
    if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  // Moves the pieces written after the "::" to the end, from the last one backwards. The slots
  // they leave hold zeros.
  if (compress) {
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  // After the "::" marker is written, the zero pieces of the run are skipped until a nonzero piece
  // clears ignore0.
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      // At index 0 both colons are written here. In the middle, the piece before has already
      // written one colon. So [1,0,0,0,0,0,0,2] gives "[1::2]" and all zeros give "[::]".
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    uint16_t v = address[i];
    bool started = false;
    // Lower-case hex without leading zeros. A zero piece outside the compressed run still prints
    // "0", because the last nibble is always written.
    for (int shift = 12; shift >= 0; shift -= 4) {
      int digit = (v >> shift) & 0xF;
      if (digit || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ---- Domains --------------------------------------------------------------

// The UTS 46 processing that domain to ASCII asks for: non-transitional, with
// the bidi and joiner checks, without STD3 rules, hyphen checks or DNS length
// checks. ICU's implementation follows UTS 46 itself (libidn2 applies the
// stricter IDNA2008 tables and refuses symbols that browsers accept).
const UIDNA* uts46() {
  // Opened once, on the first call, by the function-local static. If opening fails it stays null,
  // and every domain that needs the full processing is refused.
  static const UIDNA* idna = [] {
    UErrorCode error = U_ZERO_ERROR;
    UIDNA* made = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &error);
    return U_SUCCESS(error) ? made : nullptr;
  }();
  return idna;
}

// Errors that domain to ASCII does not check (CheckHyphens and VerifyDnsLength
// are false).
constexpr uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                        UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                        UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Domain to ASCII, not strict. A domain of plain ASCII without a "xn--" label
// is only lower-cased, which is what the full processing gives for it.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // A fast path for the common case: "Example.COM" becomes "example.com" without ICU. Labels
  // starting "xn--" must still have their Punycode checked, so they take the full path.
  bool plain = true;
  std::string lowered;
  for (unsigned char c : domain) {
    if (c >= 0x80) plain = false;
    lowered.push_back(static_cast<char>(to_lower(c)));
  }
  if (plain && lowered.rfind("xn--", 0) != 0 && lowered.find(".xn--") == std::string::npos) {
    if (lowered.empty()) return std::nullopt;
    return lowered;
  }
  const UIDNA* idna = uts46();
  if (!idna) return std::nullopt;
  // The first guess allows four bytes per input byte plus slack. On overflow, ICU's returned
  // length sizes a single retry, and a second overflow falls through to failure.
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode error = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                            static_cast<int32_t>(out.size()), &info, &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<size_t>(length) + 1);
      continue;
    }
    // Any error outside kIgnoredIdnaErrors refuses the domain.
    if (U_FAILURE(error) || (info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
    out.resize(static_cast<size_t>(length));
    if (out.empty()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

// Non-special hosts get neither percent-decoding nor IDNA. A forbidden host code point fails, and
// everything else is kept, with controls and non-ASCII written as %XX bytes.
std::optional<std::string> parse_opaque_host(std::u32string_view in) {
  std::string out;
  for (char32_t c : in) {
    if (is_forbidden_host_code_point(c)) return std::nullopt;
    append_encoded(out, c, EncodeSet::kC0Control);
  }
  return out;
}

std::optional<std::string> parse_host_code_points(std::u32string_view in, bool special) {
  if (!in.empty() && in.front() == '[') {
    if (in.back() != ']') return std::nullopt;
    auto address = parse_ipv6(in.substr(1, in.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (!special) return parse_opaque_host(in);
  std::string domain = percent_decode(to_utf8(in));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  for (unsigned char c : *ascii) {
    if (is_forbidden_domain_code_point(c)) return std::nullopt;
  }
  if (ends_in_a_number(*ascii)) {
    auto ipv4 = parse_ipv4(*ascii);
    if (!ipv4) return std::nullopt;
    return serialize_ipv4(*ipv4);
  }
  return ascii;
}

// ---- Paths ----------------------------------------------------------------

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// True for "C:" alone or "C:" followed by '/', '\\', '?' or '#'; "C:x" is not a drive letter.
bool starts_with_windows_drive_letter(std::u32string_view s) {
  if (s.size() < 2 || !is_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
  if (s.size() == 2) return true;
  char32_t c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (to_lower(static_cast<unsigned char>(a[i])) != to_lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// path_buffer holds percent-encoded text, so a dot may appear as "%2e" or "%2E".
bool is_single_dot(std::string_view s) { return s == "." || equals_ignore_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.") ||
         equals_ignore_case(s, "%2e%2e");
}

// A file URL whose only segment is a normalized drive letter keeps it, so ".." cannot climb above
// "C:".
void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

bool has_credentials(const Url& url) { return !url.username.empty() || !url.password.empty(); }

// ---- The state machine ----------------------------------------------------

enum class State {
  kSchemeStart, kScheme, kNoScheme, kSpecialRelativeOrAuthority, kPathOrAuthority, kRelative,
  kRelativeSlash, kSpecialAuthoritySlashes, kSpecialAuthorityIgnoreSlashes, kAuthority, kHost,
  kPort, kFile, kFileSlash, kFileHost, kPathStart, kPath, kOpaquePath, kQuery, kFragment,
};

std::u32string prepare_input(std::string_view input) {
  std::u32string raw = decode_utf8_lossy(input);
  size_t begin = 0, end = raw.size();
  while (begin < end && raw[begin] <= 0x20) ++begin;
  while (end > begin && raw[end - 1] <= 0x20) --end;
  std::u32string out;
  out.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    char32_t c = raw[i];
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// `buffer` gathers the code points of the scheme, authority, host or port until their end is
// known. `path_buffer` builds the current path segment already encoded. A state reprocesses the
// current character with --p, because the loop's ++p lands on it again.
std::optional<Url> basic_parse(std::u32string_view in, const Url* base) {
  Url url;
  State state = State::kSchemeStart;
  std::u32string buffer;
  std::string path_buffer;  // percent-encoded segment being built
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const ptrdiff_t size = static_cast<ptrdiff_t>(in.size());
  auto special = [&] { return is_special_scheme(url.scheme); };
  // Looks at the code point after `p`, not at `p` itself.
  auto remaining_starts_with = [&](ptrdiff_t p, char32_t c) { return p + 1 < size && in[p + 1] == c; };

  // The loop ends only once EOF has been handled without moving `p` back. States that back off on
  // EOF (host, port, path start) get another pass with `c` still EOF, so several states may see
  // EOF in turn.
  for (ptrdiff_t p = 0;; ++p) {
    const char32_t c = p < size ? in[p] : kEof;
    switch (state) {
      case State::kSchemeStart:
        if (is_alpha(c)) {
          buffer.push_back(to_lower(c));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --p;
        }
        break;

      case State::kScheme:
        if (c != kEof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
          buffer.push_back(to_lower(c));
        } else if (c == ':') {
          url.scheme = to_utf8(buffer);
          buffer.clear();
          if (url.scheme == "file") {
            state = State::kFile;
          } else if (special() && base && base->scheme == url.scheme) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with(p, '/')) {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            url.has_opaque_path = true;
            url.path.assign(1, "");
            state = State::kOpaquePath;
          }
        } else {
          // A character not allowed in a scheme, or EOF before ':', means there is no scheme.
          // Setting p to -1 lets the loop's ++p restart at 0, so "api/v1" is reread as a relative
          // reference.
          buffer.clear();
          url.scheme.clear();
          state = State::kNoScheme;
          p = -1;
        }
        break;

      case State::kNoScheme:
        // A scheme-less input needs a base, and against an opaque-path base only a fragment ("#x")
        // can be resolved.
        if (!base || (base->has_opaque_path && c != '#')) return std::nullopt;
        if (base->has_opaque_path && c == '#') {
          url.scheme = base->scheme;
          url.has_opaque_path = true;
          url.path = base->path;
          url.query = base->query;
          url.fragment = "";
          state = State::kFragment;
        } else if (base->scheme != "file") {
          state = State::kRelative;
          --p;
        } else {
          state = State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with(p, '/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        url.scheme = base->scheme;
        if (c == '/' || (special() && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          } else if (c != kEof) {
            // Any other character drops the base query and the base's last segment, then parses
            // the path from here: base path a, b and input "c" give a, c.
            url.query.reset();
            shorten_path(url);
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          // A single '/' followed by a non-slash keeps the base authority and starts the path from
          // scratch.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts_with(p, '/')) {
          ++p;
        } else {
          --p;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (char32_t b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, b, EncodeSet::kUserinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          // Rewinds by the buffer plus one, so after the loop's ++p the host state rereads from
          // the first code point after the last '@'.
          p -= static_cast<ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer.push_back(c);
        }
        break;

      case State::kHost:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host_code_points(buffer, special());
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          --p;
          if (special() && buffer.empty()) return std::nullopt;
          auto host = parse_host_code_points(buffer, special());
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;

      case State::kPort:
        if (is_digit(c)) {
          buffer.push_back(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer.empty()) {
            uint32_t port = 0;
            for (char32_t d : buffer) {
              port = port * 10 + (d - '0');
              if (port > 65535) return std::nullopt;
            }
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = static_cast<uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::kPathStart;
          --p;
        } else {
          // Any other character, as in "h:8a", fails.
          return std::nullopt;
        }
        break;

      case State::kFile:
        url.scheme = "file";
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            // A drive letter here discards the base path, so "C:/x" replaces the path instead of
            // appending to it.
            if (!starts_with_windows_drive_letter(in.substr(p))) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base && base->scheme == "file") {
            url.host = base->host;
            if (!starts_with_windows_drive_letter(in.substr(std::min(p, size))) && !base->path.empty() &&
                is_normalized_windows_drive_letter(base->path[0])) {
              url.path.push_back(base->path[0]);
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          std::string text = to_utf8(buffer);
          if (is_windows_drive_letter(text)) {
            // The drive letter stays in the buffer and becomes the first segment.
            path_buffer = text;
            buffer.clear();
            state = State::kPath;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::kPathStart;
          } else {
            auto host = parse_host_code_points(buffer, special());
            if (!host) return std::nullopt;
            if (*host == "localhost") host = "";
            url.host = std::move(*host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::kPathStart:
        // For a special scheme one leading '/' or '\\' is consumed here; any other character is
        // reprocessed as part of the first segment.
        if (special()) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath:
        if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
          bool slash = c == '/' || (special() && c == '\\');
          // ".." removes the last segment. At the end of the path, an empty segment is also added,
          // so "/a/b/.." gives "/a/". A "." before a slash is dropped, and a "." at the end leaves
          // an empty segment. "/a/./b/../c" gives a, c.
          if (is_double_dot(path_buffer)) {
            shorten_path(url);
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(path_buffer) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(path_buffer)) {
            // "C|" becomes "C:" only as the first segment of a file path.
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(path_buffer)) {
              path_buffer[1] = ':';
            }
            url.path.push_back(path_buffer);
          }
          path_buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          }
        } else {
          append_encoded(path_buffer, c, EncodeSet::kPath);
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          // An opaque path encodes only controls and non-ASCII, so spaces stay as they are.
          append_encoded(url.path[0], c, EncodeSet::kC0Control);
        }
        break;

      case State::kQuery:
        if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          // A special scheme's query also encodes the apostrophe.
          append_encoded(*url.query, c, special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
        }
        break;

      case State::kFragment:
        if (c != kEof) append_encoded(*url.fragment, c, EncodeSet::kFragment);
        break;
    }
    if (c == kEof && p >= size) break;
  }
  return url;
}

}  // namespace

// Only '%' followed by two hex digits is decoded: "%41b" gives "Ab", while "%4" and "%zz" pass
// through unchanged. The result may hold bytes that are not valid UTF-8.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() &&
        is_hex(static_cast<unsigned char>(s[i + 1])) && is_hex(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string Url::pathname() const {
  // An opaque path is the single string in path[0]. Other paths put '/' before each segment, so an
  // empty path gives "".
  if (has_opaque_path) return path.empty() ? std::string() : path[0];
  std::string out;
  for (const auto& segment : path) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    // A password with an empty user prints as ":pw@".
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!has_opaque_path && path.size() > 1 && path[0].empty()) {
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  // Neither file nor any non-special scheme has a default port.
  return std::nullopt;
}

std::optional<Url> parse_url(std::string_view input, const Url* base) {
  std::u32string prepared = prepare_input(input);
  return basic_parse(prepared, base);
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
  // Unlike parse_url, no trimming or tab, LF or CR removal happens here.
  return parse_host_code_points(decode_utf8_lossy(input), special);
}

bool set_url_scheme(Url& url, std::string_view scheme) {
  std::u32string in = prepare_input(scheme);
  std::string lowered;
  // Only the text before the first ':' counts, so "https:foo" sets "https". Each character must
  // fit the scheme grammar, or nothing changes.
  for (size_t i = 0; i < in.size() && in[i] != ':'; ++i) {
    char32_t c = in[i];
    bool ok = i == 0 ? is_alpha(c) : (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.');
    if (!ok) return false;
    lowered.push_back(static_cast<char>(to_lower(c)));
  }
  if (lowered.empty()) return false;
  // Switching between a special and a non-special scheme is refused, as is turning a URL with
  // credentials or a port into file, or leaving file while its host is empty.
  if (is_special_scheme(url.scheme) != is_special_scheme(lowered)) return false;
  if ((has_credentials(url) || url.port) && lowered == "file") return false;
  if (url.scheme == "file" && url.host && url.host->empty()) return false;
  url.scheme = lowered;
  if (url.port && default_port(url.scheme) == url.port) url.port.reset();
  return true;
}

bool set_url_host(Url& url, std::string_view host) {
  if (url.has_opaque_path) return false;
  std::u32string in;
  for (char32_t c : decode_utf8_lossy(host)) {
    if (c != '\t' && c != '\n' && c != '\r') in.push_back(c);
  }
  bool special = is_special_scheme(url.scheme);
  bool inside_brackets = false;
  size_t end = 0;
  for (; end < in.size(); ++end) {
    char32_t c = in[end];
    // A colon outside brackets refuses the whole value, so "h:80" cannot set a port here.
    if (c == ':' && !inside_brackets) return false;
    // Stops at the first path, query or fragment delimiter, so "h/x" sets the host "h".
    if (c == '/' || c == '?' || c == '#' || (special && c == '\\')) break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
  }
  std::u32string_view text(in.data(), end);
  if (special && text.empty()) return false;
  // An empty host is refused for special schemes, and for any URL that has credentials or a port.
  if (text.empty() && (has_credentials(url) || url.port)) return false;
  auto parsed = parse_host_code_points(text, special);
  if (!parsed) return false;
  url.host = std::move(*parsed);
  return true;
}

bool set_url_port(Url& url, std::optional<uint16_t> port) {
  // A URL with no host or an empty one, or a file URL, takes no port. A port equal to the scheme's
  // default is stored as none.
  if (!url.host || url.host->empty() || url.scheme == "file") return false;
  if (port && default_port(url.scheme) == port) port.reset();
  url.port = port;
  return true;
}

std::optional<std::string> join_endpoint_url(std::string_view base_url, std::string_view endpoint_path) {
  auto base = parse_url(trim_unicode_white_space(base_url));
  if (!base || !base->host) return std::nullopt;
  if (base->scheme != "http" && base->scheme != "https") return std::nullopt;
  auto joined = parse_url(endpoint_path, &*base);
  if (!joined) return std::nullopt;
  return joined->href();
}

std::optional<std::string> activation_url(std::string_view base_url) {
  // Returns none whenever the base is refused by join_endpoint_url.
  return join_endpoint_url(base_url, "api/v1/customer/activate");
}

}  // namespace velloran
