// The shared UTF-8 rules: the check, the lossy text, and the two code-point
// decoders reading every text alike.
#include "net/utf8.h"

#include <gtest/gtest.h>

namespace velloran {
namespace {

TEST(Utf8, CheckAndLossyText) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", true, "plain"},
      {"李", true, "李"},
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"a\xFF" "b", false, "a" + r + "b"},
      {"\xC0\xAF", false, r + r},                // overlong
      {"\xED\xA0\x80", false, r + r + r},        // surrogate
      {"\xE6\x9D", false, r},                    // cut short: one replacement
      {"\xF4\x90\x80\x80", false, r + r + r + r},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(lossy_utf8(c.bytes), c.lossy);
  }
}

TEST(LossyUtf8, EachMaximalInvalidSubpartBecomesOneReplacement) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},  // valid Chinese stays
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xE2\x82\x41", fffd + "A"},                  // a cut sequence, then A
      {"\xC0\x80", fffd + fffd},                     // overlong start
      {"\xED\xA0\x80", fffd + fffd + fffd},          // a surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xF0\x9F\x98", fffd},                        // cut at the end
      {"a\xFFz", "a" + fffd + "z"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(lossy_utf8(c.bytes), c.text);
}

// Every reader takes the same sequences: the strict decoder fails exactly
// where the check does, and the lossy code points write back to the lossy
// text. Long ASCII runs put the ill-formed bytes past the word-at-a-time scan.
TEST(Utf8, EveryReaderFollowsTheSameRule) {
  const std::string texts[] = {
      "",
      "plain ASCII longer than one word of eight bytes",
      "\xE0\xA0\x80 \xED\x9F\xBF \xEF\xBF\xBF",
      "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF \xC2\x80 \xDF\xBF",
      "\xE0\x9F\xBF",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80 \xC1\xBF \x80",
      "sixteen bytes ..\xE4\xB8",
      "sixteen bytes ..\xFF and more ASCII after it",
      "\xE4\xB8\xAD\xE6\x96\x87\xE2\x82\x41 and ASCII after",
      std::string("a\0b", 3),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::optional<std::u32string> strict = decode_utf8_strict(text);
    EXPECT_EQ(strict.has_value(), is_valid_utf8(text));
    std::u32string lossy = decode_utf8_lossy(text);
    if (strict) EXPECT_EQ(lossy, *strict);
    std::string written;
    for (char32_t c : lossy) append_utf8(written, c);
    EXPECT_EQ(written, lossy_utf8(text));
  }
}

}  // namespace
}  // namespace velloran
