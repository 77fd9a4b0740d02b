/*
 * Checks resolve_application_data_folder through a lookup lambda instead of the real environment.
 * An absolute XDG_DATA_HOME is used directly. A relative or empty one falls back to
 * HOME/.local/share, and the application identifier is appended in both cases. A missing, empty or
 * relative HOME makes resolution fail.
 */
#include "shell/app_data_folder.h"

#include <gtest/gtest.h>

#include <map>

namespace velloran {
namespace {

TEST(AppDataFolderTest, FollowsXdgDataHomeThenHome) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* expected;  // nullptr: fails
  };
  const Case cases[] = {
      {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/x/data/com.vantiro.customer"},
      {{{"XDG_DATA_HOME", "relative/data"}, {"HOME", "/home/u"}}, "/home/u/.local/share/com.vantiro.customer"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/com.vantiro.customer"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/com.vantiro.customer"},
      {{{"HOME", "home/u"}}, nullptr},
      {{{"HOME", ""}}, nullptr},
      {{}, nullptr},
  };
  for (const Case& c : cases) {
    auto result = resolve_application_data_folder([&](const char* name) -> const char* {
      auto it = c.env.find(name);
      // Unset names return nullptr, as getenv does.
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    if (c.expected == nullptr) {
      EXPECT_FALSE(result.ok());
    } else {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(result->string(), c.expected);
    }
  }
}

}  // namespace
}  // namespace velloran
