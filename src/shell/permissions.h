// The page's host permissions: which plugin operations it may call (the URLs
// the link opener may hand to the desktop are in opener_url.h). The sixteen
// commands are not in the table; they need no permission, only the local
// origin.
#pragma once

#include <string_view>

namespace velloran {

inline constexpr std::string_view kStorePlugin = "store";
inline constexpr std::string_view kOpenerPlugin = "opener";

// True for the store's load, get and set and the opener's open_url.
bool plugin_operation_allowed(std::string_view plugin, std::string_view op);

}  // namespace velloran
