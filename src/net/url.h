// URLs by the WHATWG URL Standard: parsing (absolute, or relative to a base),
// the setters the client needs, and serialisation; plus the endpoint joining
// that every relay request is addressed by.
//
// Texts are UTF-8. Invalid UTF-8 in the input reads as U+FFFD, as a browser
// reads an unpaired surrogate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran {

// A parsed URL record. Every component holds its serialised form: the host is
// lower-cased, IDNA-mapped and written as "1.2.3.4" or "[::1]"; path segments
// and query are percent-encoded as the parser left them.
struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;  // none for "mailto:x"; may be empty ("file:///")
  std::optional<uint16_t> port;     // none when absent or the scheme's default
  bool has_opaque_path = false;     // "mailto:x": the path is one opaque text
  std::vector<std::string> path;    // segments; path[0] is the opaque path
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // The URL serialiser's output ("href").
  std::string href() const;
  // "/a/b", or the opaque path.
  std::string pathname() const;
};

// True for http, https, ws, wss, ftp and file.
bool is_special_scheme(std::string_view scheme);

// 80 for http and ws, 443 for https and wss, 21 for ftp; none otherwise.
std::optional<uint16_t> default_port(std::string_view scheme);

// The basic URL parser on `input`, relative to `base` when given. None when the
// standard says failure.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// The standard's percent-decoding of `input`: each "%" with two hex digits
// (either case) becomes that byte; everything else is kept as it is.
std::string percent_decode(std::string_view input);

// The host parser on `input` (already percent-decoded by the caller or not:
// the parser decodes it). `special` selects domain rules over opaque-host rules.
// Gives the serialised host, or none on failure.
std::optional<std::string> parse_host(std::string_view input, bool special);

// The "protocol" setter: changes the scheme when the standard allows it (never
// between special and non-special schemes; not to "file" while the URL has
// credentials or a port). A port equal to the new scheme's default is dropped.
// Returns whether the scheme changed.
bool set_url_scheme(Url& url, std::string_view scheme);

// The "hostname" setter: parses `host` by the URL's scheme rules and puts it in
// place. Refused for an opaque path, for a host that does not parse and for an
// empty host on a special scheme. Returns whether the host changed.
bool set_url_host(Url& url, std::string_view host);

// Sets the port, or removes it with none. Refused when the URL cannot have a
// port (no host, an empty host, or the file scheme). A port equal to the
// scheme's default is stored as none.
bool set_url_port(Url& url, std::optional<uint16_t> port);

// The absolute URL for `endpoint_path` (a relative reference such as
// "api/v1/customer/groups") under `base_url`: the base is trimmed of Unicode
// white space and must parse without a base, have a host and have the scheme
// http or https. A base path without a trailing "/" loses its last segment;
// the base's query and fragment are dropped. None on any failure.
std::optional<std::string> join_endpoint_url(std::string_view base_url, std::string_view endpoint_path);

// join_endpoint_url(base_url, "api/v1/customer/activate").
std::optional<std::string> activation_url(std::string_view base_url);

}  // namespace velloran
