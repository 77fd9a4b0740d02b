// Build-time settings of the relay client that the core and the page share.
// Each value is defined here and nowhere else.
#pragma once

#include <string_view>

namespace velloran {

// The relay service's default DNS host name: stored base URLs move here.
inline constexpr std::string_view DEFAULT_RELAY_HOST = "api.vantiro.com";

// The retired relay host (an IPv4 literal) that stored base URLs move away from.
inline constexpr std::string_view RETIRED_RELAY_HOST = "203.0.113.7";

// Application identifier: the credential service name of stored sessions.
inline constexpr std::string_view APPLICATION_ID = "com.vantiro.customer";

}  // namespace velloran
