// The URL parser against the web-platform-tests URL data: every case whose
// input or base uses a special scheme.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "net/url.h"

namespace velloran {
namespace {

using nlohmann::json;

// An unopenable file yields an empty string, which the test's ASSERT_FALSE catches.
std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool is_hex4(const std::string& s, size_t at) {
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return false;
  for (size_t i = at + 2; i < at + 6; ++i) {
    if (!isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

unsigned hex4(const std::string& s, size_t at) { return std::stoul(s.substr(at + 2, 4), nullptr, 16); }

// A browser hands the parser a string in which each lone UTF-16 surrogate has
// become U+FFFD. The data writes such surrogates as escapes, which a strict
// JSON reader refuses, so they are replaced before reading.
std::string replace_lone_surrogates(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      i += 2;
      continue;
    }
    if (is_hex4(text, i)) {
      unsigned unit = hex4(text, i);
      if (unit >= 0xD800 && unit <= 0xDBFF && is_hex4(text, i + 6) && hex4(text, i + 6) >= 0xDC00 &&
          hex4(text, i + 6) <= 0xDFFF) {
        out += text.substr(i, 12);
        i += 12;
        continue;
      }
      if (unit >= 0xD800 && unit <= 0xDFFF) {
        out += "\\uFFFD";
        i += 6;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

// The scheme an input starts with (lower case), or "" when it has none.
std::string scheme_of(const std::string& input) {
  std::string s;
  for (char c : input) {
    // Tabs and newlines are removed anywhere in the input. Leading bytes up to 0x20 are also
    // skipped. So " HT\tTP:x" gives "http", while "1a:x" and "abc" give "", since a scheme starts
    // with a letter and ends at a colon.
    if (c != '\t' && c != '\n' && c != '\r') s.push_back(c);
  }
  size_t begin = 0;
  while (begin < s.size() && static_cast<unsigned char>(s[begin]) <= 0x20) ++begin;
  std::string scheme;
  for (size_t i = begin; i < s.size(); ++i) {
    char c = s[i];
    if (c == ':') return scheme;
    bool ok = isalpha(static_cast<unsigned char>(c)) ||
              (i > begin && (isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
    if (!ok) return "";
    scheme.push_back(static_cast<char>(tolower(c)));
  }
  return "";
}

// An empty query or fragment serialises like an absent one, as "", which is what the data lists
// for a bare "?" or "#".
std::string search_of(const Url& url) { return url.query && !url.query->empty() ? "?" + *url.query : ""; }
std::string hash_of(const Url& url) { return url.fragment && !url.fragment->empty() ? "#" + *url.fragment : ""; }
std::string port_of(const Url& url) { return url.port ? std::to_string(*url.port) : ""; }
std::string host_of(const Url& url) {
  if (!url.host) return "";
  // The port is appended only when one is stored. A port equal to the default is stored as none
  // (see UrlPorts), so it never shows here.
  return url.port ? *url.host + ":" + port_of(url) : *url.host;
}

TEST(UrlConformance, ParsesEveryCaseWithASpecialScheme) {
  std::string text = read_file(std::string(VELLORAN_TESTDATA_DIR) + "/url/urltestdata.json");
  ASSERT_FALSE(text.empty());
  json cases = json::parse(replace_lone_surrogates(text));
  int run = 0, skipped = 0;
  for (const auto& c : cases) {
    // Only objects are cases; string entries are skipped.
    if (!c.is_object()) continue;  // section headings
    const std::string input = c["input"];
    const std::string base_text = c["base"].is_string() ? c["base"].get<std::string>() : "";
    if (!is_special_scheme(scheme_of(input)) && !is_special_scheme(scheme_of(base_text))) continue;
    // The client never parses file URLs; such cases would be left out here.
    std::string skip_reason;
    if (scheme_of(input) == "file" || scheme_of(base_text) == "file") skip_reason = "file URLs are not used";
    if (!skip_reason.empty()) {
      std::cout << "skipped: " << json(input).dump() << " (" << skip_reason << ")\n";
      ++skipped;
      continue;
    }
    ++run;
    SCOPED_TRACE("input " + json(input).dump() + " base " + json(base_text).dump());
    std::optional<Url> base;
    if (!base_text.empty()) {
      base = parse_url(base_text);
      // A base that does not parse is reported as a failure instead of falling back to parsing
      // without a base.
      if (!base) {
        ADD_FAILURE() << "base did not parse";
        continue;
      }
    }
    auto url = parse_url(input, base ? &*base : nullptr);
    if (c.value("failure", false)) {
      // The message is built only when the check fails, that is when url holds a value, so href()
      // is never called on an empty optional.
      EXPECT_FALSE(url.has_value()) << url->href();
      continue;
    }
    if (!url) {
      ADD_FAILURE() << "did not parse";
      continue;
    }
    EXPECT_EQ(url->href(), c["href"].get<std::string>());
    EXPECT_EQ(url->scheme + ":", c["protocol"].get<std::string>());
    EXPECT_EQ(url->username, c["username"].get<std::string>());
    EXPECT_EQ(url->password, c["password"].get<std::string>());
    EXPECT_EQ(host_of(*url), c["host"].get<std::string>());
    EXPECT_EQ(url->host.value_or(""), c["hostname"].get<std::string>());
    EXPECT_EQ(port_of(*url), c["port"].get<std::string>());
    EXPECT_EQ(url->pathname(), c["pathname"].get<std::string>());
    EXPECT_EQ(search_of(*url), c["search"].get<std::string>());
    EXPECT_EQ(hash_of(*url), c["hash"].get<std::string>());
  }
  std::cout << run << " cases run, " << skipped << " skipped\n";
  // This floor makes the test fail if the data or the scheme filter leaves only a few cases to
  // run.
  EXPECT_GT(run, 400);
}

}  // namespace
}  // namespace velloran
