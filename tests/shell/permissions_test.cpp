/*
 * Pins the plugin allow-list: only store load, get and set and opener open_url pass. Plugin and
 * operation names are compared case-sensitively, and anything else, including empty names, is
 * refused.
 */
#include "shell/permissions.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velloran
