/*
 * Looks up a plugin and operation pair in a fixed grant table by exact, case-sensitive comparison;
 * any pair not listed is refused.
 */
#include "shell/permissions.h"

namespace velloran {

bool plugin_operation_allowed(std::string_view plugin, std::string_view op) {
  struct Grant {
    std::string_view plugin;
    std::string_view op;
  };
  static constexpr Grant kGrants[] = {
      {kStorePlugin, "load"},
      {kStorePlugin, "get"},
      {kStorePlugin, "set"},
      {kOpenerPlugin, "open_url"},
  };
  for (const Grant& grant : kGrants) {
    if (grant.plugin == plugin && grant.op == op) return true;
  }
  return false;
}

}  // namespace velloran
