// Build-time settings of the relay client that the core and the page share.
// Each value is defined once, here or in config/constants.json.
#pragma once

#include <string_view>

// DEFAULT_RELAY_HOST (where stored base URLs move), RETIRED_RELAY_HOST (the
// IPv4 literal they move away from), QQ_MAIL_DOMAIN and the other values that
// the page shares, generated from config/constants.json.
#include "shared_constants.h"

namespace velloran {

// Application identifier: the credential service name of stored sessions.
inline constexpr std::string_view APPLICATION_ID = "com.vantiro.customer";

}  // namespace velloran
