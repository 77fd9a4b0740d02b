// Byte-string paths: joining, parents, comparison and the UTF-8 text form.
#include "codex_config/path_text.h"

#include <gtest/gtest.h>

namespace velloran {
namespace {

TEST(PathText, JoinParentAndFinalComponent) {
  EXPECT_EQ(join_path("/x/codex", "auth.json"), "/x/codex/auth.json");
  EXPECT_EQ(join_path("/x/codex/", "auth.json"), "/x/codex/auth.json");
  EXPECT_EQ(join_path("", ".codex"), ".codex");
  struct Case {
    const char* path;
    std::optional<std::string> parent;
    const char* name;
  };
  const Case cases[] = {{"/a/b/c.json", "/a/b", "c.json"}, {"/a", "/", "a"},       {"/a//b", "/a", "b"},
                        {"/a/b/", "/a", "b"},               {"rel", "", "rel"},     {"/", std::nullopt, ""},
                        {"", std::nullopt, ""},             {"//", std::nullopt, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parent_folder(c.path), c.parent);
    EXPECT_EQ(final_component(c.path), c.name);
  }
}

TEST(PathText, SamePathIgnoresSpellingButNotCaseOrDotDot) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {{"/x/codex", "/x/codex/", true},   {"/x/codex", "/x//codex", true},
                        {"/x/codex", "/x/./codex", true},  {"/x/codex", "/X/codex", false},
                        {"/x/codex", "/x/y/../codex", false}, {"/x/codex", "x/codex", false},
                        {"/", "//", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(same_path(c.a, c.b), c.same);
  }
}

TEST(PathText, Utf8CheckAndLossyText) {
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

}  // namespace
}  // namespace velloran
