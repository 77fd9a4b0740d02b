/*
 * Pins down the JSON layer: fixed float text from format_double, what parse_json refuses, the
 * shared depth limit, three treatments of repeated keys, integer and float kinds, and the key
 * order and escaping of write_json. The case loops tag each failure with its input.
 */
#include "base/json.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace velloran {
namespace {

// Whole values keep ".0". Plain decimal runs from 1e-5 up to below 1e16, and outside that range a
// signed exponent is used, so 1e16 gives "1e+16" but 9999999999999998.0 stays plain. NaN and both
// infinities give null.
TEST(FormatDouble, WritesTheFixedForms) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {0.5, "0.5"},
      {1234.5, "1234.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e-5, "0.00001"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e-7, "1.5e-7"},
      {3e20, "3e+20"},
      {1500.0, "1500.0"},
      {-2.25, "-2.25"},
      {3.0000000000000004e-05, "0.000030000000000000004"},
      {9999999999999998.0, "9999999999999998.0"},
      {9.999999999999999e-6, "9.999999999999999e-6"},
      {0.1, "0.1"},
      {-1e16, "-1e+16"},
      {1.2345678901234568e17, "1.2345678901234568e+17"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {123456.789e-10, "0.0000123456789"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_double(c.value), c.text) << c.text;
  }
}

// Each text here is refused: leading bytes before the value, a NUL in a string, trailing text or a
// second value, a trailing comma, 257 nested arrays, comments, a number beyond double range, a
// lone surrogate escape, and empty or blank input.
TEST(ParseJson, RefusesWhatALenientReaderAccepts) {
  const std::string cases[] = {
      "\xEF\xBB\xBF{}",
      std::string("{\"a\":\"x\0y\"}", 11),
      "{} x",
      "[1,]",
      "\"\xC3\x28\"",
      std::string(257, '[') + std::string(257, ']'),
      "{\"a\":1 /* c */}",
      "1e400",
      "\"\\ud800\"",
      "",
      " ",
      "{\"a\"}",
      "[1] [2]",
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(parse_json(text).ok()) << text.substr(0, 20);
  }
  // 256 nested arrays still parse, so the limit lies between this and the 257 refused above.
  EXPECT_TRUE(parse_json(std::string(256, '[') + std::string(256, ']')).ok());
  EXPECT_TRUE(parse_json("{\"s\":\"[[[[\"}").ok());
}

// parse_json keeps the later value of a duplicate key. parse_json_unique_keys refuses a duplicate
// at any depth, but the same key in sibling objects or in separate array elements is no duplicate.
TEST(ParseJson, RepeatedKeyKeepsLastValueOrFailsWhenUniqueKeysAreAsked) {
  auto lenient = parse_json(R"({"a":"x","a":"y"})");
  ASSERT_TRUE(lenient.ok());
  EXPECT_EQ((*lenient)["a"], "y");
  EXPECT_FALSE(parse_json_unique_keys(R"({"a":1,"b":{"a":2,"a":3}})").ok());
  EXPECT_TRUE(parse_json_unique_keys(R"({"a":1,"b":{"a":2},"c":[{"a":1},{"a":2}]})").ok());
}

// Objects are named by JSON pointer, so the key "a/~" is addressed as "a~1~0". The value kept for
// a repeated key is the last one read.
TEST(ParseJson, NotesEachRepeatedKeyWithTheObjectThatRepeatsIt) {
  auto parsed = parse_json_noting_repeats(
      R"({"a":1,"b":{"x":1,"x":{"z":2}},"c":[{"y":1},{"y":2,"q":0,"y":3}],"a/~":{"k":1,"k":2},"a":4})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->value["a"], 4);
  EXPECT_EQ(parsed->value["b"]["x"], Json({{"z", 2}}));
  EXPECT_EQ(parsed->value["c"][1]["y"], 3);
  struct Case {
    const char* object;
    const char* key;
    bool repeated;
  } cases[] = {
      {"", "a", true},       {"/b", "x", true},     {"/c/1", "y", true}, {"/a~1~0", "k", true},
      {"", "b", false},      {"/c/0", "y", false},  {"/c/1", "q", false}, {"/b/x", "z", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parsed->repeats(Json::json_pointer(c.object), c.key), c.repeated)
        << c.object << " " << c.key;
  }
  // There is one entry per extra occurrence, and each of the four repeated keys appears twice.
  EXPECT_EQ(parsed->repeated.size(), 4u);
  auto clean = parse_json_noting_repeats(R"([{"a":1},{"a":2}])");
  ASSERT_TRUE(clean.ok());
  EXPECT_TRUE(clean->repeated.empty());
  EXPECT_FALSE(parse_json_noting_repeats("{\"a\":1,\"a\":2} x").ok());
}

// A repeat inside a value is dropped once a later duplicate of its enclosing key replaces that
// value. Entries follow reading order, with a repeated key listed before any repeats inside its
// own new value.
TEST(ParseJson, LeavesOutRepeatsInsideAValueThatALaterRepeatReplaced) {
  struct Case {
    const char* text;
    std::vector<std::pair<const char*, const char*>> repeats;  // object and key, in order
  } cases[] = {
      {R"({"a":{"k":1,"k":2},"a":{"k":3}})", {{"", "a"}}},
      {R"({"a":{"k":1,"k":2},"a":{"k":3,"k":4}})", {{"", "a"}, {"/a", "k"}}},
      {R"({"a":{"k":1,"k":2},"b":0,"a":5})", {{"", "a"}}},
      {R"({"a":{"k":1,"k":2},"b":0})", {{"/a", "k"}}},
      {R"({"a":{"b":{"k":1,"k":2},"b":{}},"a":{}})", {{"", "a"}}},
      {R"({"a":{"b":{"k":1,"k":2},"b":{}}})", {{"/a", "b"}}},
      {R"({"a":[{"k":1,"k":2}],"b":{"k":0,"k":0},"a":[]})", {{"/b", "k"}, {"", "a"}}},
      {R"({"a":{"k":1,"k":2},"a":{"k":3},"a":{"j":1,"j":1}})", {{"", "a"}, {"", "a"}, {"/a", "j"}}},
      {R"({"":{"k":1,"k":2},"":1})", {{"", ""}}},
      {R"([{"a":{"k":1,"k":2}},{"a":{"k":1,"k":2}}])", {{"/0/a", "k"}, {"/1/a", "k"}}},
  };
  for (const Case& c : cases) {
    auto parsed = parse_json_noting_repeats(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    std::vector<std::pair<std::string, std::string>> got, expected;
    for (const RepeatedKey& r : parsed->repeated) got.emplace_back(r.object.to_string(), r.key);
    for (const auto& [object, key] : c.repeats) expected.emplace_back(object, key);
    EXPECT_EQ(got, expected) << c.text;
  }
}

// kMaxJsonDepth nested objects parse on their own, but one enclosing array breaks the limit in
// both parsers, so objects and arrays count toward one depth.
TEST(ParseJson, RefusesNestingDeeperThanTheLimitInObjectsToo) {
  std::string deep;
  for (int i = 0; i < kMaxJsonDepth; ++i) deep += "{\"k\":";
  std::string closing(kMaxJsonDepth, '}');
  EXPECT_TRUE(parse_json(deep + "1" + closing).ok());
  EXPECT_FALSE(parse_json("[" + deep + "1" + closing + "]").ok());
  EXPECT_FALSE(parse_json_unique_keys("[" + deep + "1" + closing + "]").ok());
  // Brackets inside strings are no nesting.
  EXPECT_TRUE(parse_json("[\"" + std::string(1000, '[') + "\"]").ok());
}

// A fraction or exponent makes a float even when the value is whole. as_int64 refuses floats,
// strings and values above INT64_MAX, which as_uint64 still reads.
TEST(ParseJson, TellsNumberKindsApart) {
  EXPECT_EQ(kind_of(*parse_json("1.0")), JsonKind::kFloat);
  EXPECT_EQ(kind_of(*parse_json("2e3")), JsonKind::kFloat);
  EXPECT_EQ(kind_of(*parse_json("-7")), JsonKind::kInteger);
  EXPECT_FALSE(as_int64(*parse_json("9223372036854775808")).has_value());
  EXPECT_EQ(as_uint64(*parse_json("9223372036854775808")), 9223372036854775808ULL);
  EXPECT_EQ(as_int64(*parse_json("-9223372036854775808")), INT64_MIN);
  EXPECT_FALSE(as_int64(*parse_json("1.0")).has_value());
  EXPECT_FALSE(as_int64(*parse_json("\"7\"")).has_value());
}

// ordered_json keeps insertion order and 1.0 keeps its ".0". Non-ASCII text is written as is,
// while the quote and newline are escaped.
TEST(WriteJson, KeepsKeyOrderOfOrderedObjectsAndFixedFloatForm) {
  nlohmann::ordered_json record;
  record["success"] = true;
  record["status"] = 200;
  record["reason"] = nullptr;
  record["rate"] = 1.0;
  record["text"] = "中文\"\n";
  EXPECT_EQ(write_json(record),
            "{\"success\":true,\"status\":200,\"reason\":null,\"rate\":1.0,\"text\":\"中文\\\"\\n\"}");
  // A plain Json object writes its keys sorted. The pretty form indents by two spaces and keeps an
  // empty object as {}.
  Json map = {{"b", 1}, {"a", {1, 2}}, {"c", Json::object()}};
  EXPECT_EQ(write_json(map), R"({"a":[1,2],"b":1,"c":{}})");
  EXPECT_EQ(write_json_pretty(map), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": 1,\n  \"c\": {}\n}");
}

}  // namespace
}  // namespace velloran
