#include "shell/permissions.h"

#include <gtest/gtest.h>

#include <string>

namespace velloran {
namespace {

TEST(PermissionsTest, OnlyTheStoreAndOpenerOperationsThePageUsesAreAllowed) {
  struct Case {
    const char* plugin;
    const char* op;
    bool allowed;
  };
  const Case cases[] = {
      {"store", "load", true},       {"store", "get", true},        {"store", "set", true},
      {"opener", "open_url", true},  {"opener", "open_path", false}, {"opener", "reveal_item_in_dir", false},
      {"window", "set_title", false}, {"window", "set_size", false}, {"store", "Load", false},
      {"Store", "load", false},      {"event", "emit", false},      {"", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(plugin_operation_allowed(c.plugin, c.op), c.allowed) << c.plugin << "." << c.op;
}

TEST(PermissionsTest, OpenerScopeAdmitsTheFourSchemesOnly) {
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://a", true},
      {"https://github.com/vantiro/velloran/releases/tag/v0.5.0", true},
      {"http://example.com/", true},
      {"mailto:x", true},
      {"tel:+861234", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"ftp://example.com/", false},
      {"HTTPS://a", false},
      {" https://a", false},
      {"https:a", false},
      {"velloran://localhost/index.html", false},
      {"", false},
      {std::string("https://a\0b", 11), false},
  };
  for (const Case& c : cases) EXPECT_EQ(url_in_opener_scope(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace velloran
