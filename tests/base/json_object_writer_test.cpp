// The one object writer: each kind of member in its fixed form, in the order
// written, and appended after what the text already holds.
#include "base/json_object_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velloran {
namespace {

// A record of its own, written by its append_json as the writer expects.
struct Pair {
  int64_t a = 0;
  std::optional<std::string> b;
};

void append_json(std::string& out, const Pair& pair) {
  JsonObjectWriter writer(out);
  writer.field("a", pair.a);
  writer.field("b", pair.b);
  writer.finish();
}

TEST(JsonObjectWriter, WritesEachKindInItsFixedForm) {
  std::string out = "[";
  JsonObjectWriter writer(out);
  writer.field("flag", true);
  writer.field("status", uint16_t{404});
  writer.field("signed", INT64_MIN);
  writer.field("unsigned", UINT64_MAX);
  writer.field("float", 1500.0);
  writer.field("tiny", 1.5e-7);
  writer.field("text", std::string("q\"\\\n\x01李"));
  writer.field("literal", "plain");
  writer.field("absent", std::optional<std::string>());
  writer.field("present", std::optional<uint64_t>(7));
  writer.field("record", Pair{1, std::nullopt});
  writer.field("records", std::vector<Pair>{{1, "x"}, {2, std::nullopt}});
  writer.field("no records", std::vector<Pair>{});
  writer.field("absent list", std::optional<std::vector<Pair>>());
  writer.raw("raw", "[1,2]");
  writer.finish();
  EXPECT_EQ(out,
            R"([{"flag":true,"status":404,"signed":-9223372036854775808,"unsigned":18446744073709551615,)"
            R"("float":1500.0,"tiny":1.5e-7,"text":"q\"\\\n\u0001李","literal":"plain","absent":null,)"
            R"("present":7,"record":{"a":1,"b":null},"records":[{"a":1,"b":"x"},{"a":2,"b":null}],)"
            R"("no records":[],"absent list":null,"raw":[1,2]})");
}

TEST(JsonObjectWriter, AnEmptyObjectIsTwoBraces) {
  std::string out;
  JsonObjectWriter writer(out);
  writer.finish();
  EXPECT_EQ(out, "{}");
}

}  // namespace
}  // namespace velloran
