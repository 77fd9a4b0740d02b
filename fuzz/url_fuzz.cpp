// Any text as a URL, alone and against a base: what parses serialises to a
// text that parses again to the same serialisation and the same record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/url.h"

namespace {

using namespace velloran;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

bool same_record(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.username == b.username && a.password == b.password && a.host == b.host &&
         a.port == b.port && a.has_opaque_path == b.has_opaque_path && a.path == b.path && a.query == b.query &&
         a.fragment == b.fragment;
}

void check_round_trip(const std::optional<Url>& url) {
  if (!url) return;
  std::string href = url->href();
  std::optional<Url> again = parse_url(href);
  require(again.has_value());
  require(again->href() == href);
  require(same_record(*url, *again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  check_round_trip(parse_url(input));
  static const std::optional<Url> base = parse_url("https://user@relay.test:8443/a/b/c?q=1#f");
  require(base.has_value());
  check_round_trip(parse_url(input, &*base));
  static const std::optional<Url> opaque_base = parse_url("sc:opaque?q#f");
  check_round_trip(parse_url(input, &*opaque_base));
  return 0;
}
