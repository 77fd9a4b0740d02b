// The script the window injects into its local page at document start.
#pragma once

#include <string_view>

namespace velloran {

// Defines the frozen global window.__VELLORAN__ { invoke, plugin } over the
// script message handler `velloran`, and the link interceptor that sends
// qualifying link clicks to the opener.
std::string_view bridge_script();

}  // namespace velloran
