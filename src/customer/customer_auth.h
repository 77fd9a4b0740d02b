// customer_auth: signs in to the relay service with an e-mail address and a
// password (login), or binds an e-mail address to the account already signed
// in on this device (binding), and keeps the credentials the relay hands out
// as the account's session.
//
// A binding first confirms the stored session by fetching the profile; that
// fetch may renew the session under session_lock, so it runs before this
// command takes the lock. From re-reading the stored session to saving the new
// one the lock is held. The login and binding requests are sent directly, not
// through the transport: they are never renewed or resent.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/json.h"
#include "customer/account_services.h"
#include "customer/records/customer_result.h"
#include "customer/records/request_records.h"

namespace velloran {

inline constexpr std::string_view kLoginEndpoint = "api/v1/customer/login";
inline constexpr std::string_view kBindEmailEndpoint = "api/v1/customer/email/bind";

// Fetches the profile of a stored account as get_customer_profile does: a
// successful result, or the failed one that command would answer.
using ProfileFetcher = std::function<CustomerCommandResult(std::string_view account_id)>;

// The CustomerAuthResult: a JSON object (keys in byte order when written) in
// one of four shapes: success {expiresAt, profile, status, success}, relay
// failure {code, reason, retryAfter, status, success}, local failure
// (auth_failure), or the binding pre-check's failed head. Never fails.
Json customer_auth(const AccountServices& services, const ProfileFetcher& fetch_profile,
                   const CustomerAuthRequest& request);

// {reason, status, success: false}.
Json auth_failure(uint16_t status, std::string_view reason);

}  // namespace velloran
