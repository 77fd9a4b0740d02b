/*
 * Checks id_to_string on values from parse_json: any non-empty string comes back as written,
 * numbers come back as fixed text, and every other kind gives nothing.
 */
#include "base/id_to_string.h"

#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace velloran {
namespace {

// Floats keep a decimal point or exponent, so "1e2" gives "100.0" while "17" stays "17", and "-0"
// gives "0"; the empty string counts as no id.
TEST(IdToString, GivesTextForStringsAndNumbersOnly) {
  struct Case {
    const char* json;
    std::optional<std::string> text;
  } cases[] = {
      {R"("abc")", "abc"},
      {R"("  ")", "  "},
      {R"(" 7 ")", " 7 "},
      {R"("通知")", "通知"},
      {"17", "17"},
      {"-4", "-4"},
      {"0", "0"},
      {"-0", "0"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"12.0", "12.0"},
      {"1e2", "100.0"},
      {"1.5", "1.5"},
      {"2.50", "2.5"},
      {"3e20", "3e+20"},
      {"100000000000000000000", "1e+20"},
      {"1e-7", "1e-7"},
      {R"("")", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {"false", std::nullopt},
      {"[]", std::nullopt},
      {"[1]", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const Case& c : cases) {
    Result<Json> value = parse_json(c.json);
    ASSERT_TRUE(value.ok()) << c.json;
    EXPECT_EQ(id_to_string(std::move(value).value()), c.text) << c.json;
  }
}

// These doubles are built as Json directly, not parsed from text, and still give no text.
TEST(IdToString, NonFiniteNumbersBuiltInCodeGiveNone) {
  EXPECT_EQ(id_to_string(Json(std::numeric_limits<double>::infinity())), std::nullopt);
  EXPECT_EQ(id_to_string(Json(std::numeric_limits<double>::quiet_NaN())), std::nullopt);
}

}  // namespace
}  // namespace velloran
