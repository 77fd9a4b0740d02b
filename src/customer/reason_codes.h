// Reason codes that the customer commands answer with when the failure is
// their own rather than the relay service's message.
#pragma once

#include <string_view>

namespace velloran {

// The command's own argument check failed (status 400, code 400).
inline constexpr std::string_view INVALID_REQUEST = "INVALID_REQUEST";
// The stored base URL does not join with the endpoint path.
inline constexpr std::string_view CONFIG_ERROR = "CONFIG_ERROR";
// No client could be built, or no answer came.
inline constexpr std::string_view NETWORK_ERROR = "NETWORK_ERROR";
// A refused answer that carries no message of its own.
inline constexpr std::string_view REQUEST_FAILED = "REQUEST_FAILED";
// An accepted key list without exactly one client key.
inline constexpr std::string_view CUSTOMER_API_KEY_NOT_UNIQUE = "CUSTOMER_API_KEY_NOT_UNIQUE";

// INVALID_RESPONSE, SESSION_UNAVAILABLE and SESSION_SAVE_FAILED come with the
// transport (relay/transport.h).

}  // namespace velloran
