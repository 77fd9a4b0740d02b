// Byte-string paths: joining, parents and comparison.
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

}  // namespace
}  // namespace velloran
