// activate_customer: redeems a card code at the relay service and keeps the
// session it hands out under the page's local account id. One request record
// serves a new account (code, e-mail, verification code, new password), the
// restore of an account by its card code alone, and the restore of an account
// with a bound e-mail (code, e-mail, password).
//
// The whole command runs under session_lock, so it never overlaps a renewal,
// a sign-in or another activation and its conflict checks and save see one
// stored state. A card code the relay reports as locked is sent once more
// after a short pause, with the lock still held.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "customer/account_services.h"
#include "relay/credential_records.h"
#include "relay/customer_session.h"
#include "customer/records/customer_result.h"
#include "customer/records/request_records.h"

namespace velloran {

// The pause before the one resend of a locked card code.
inline constexpr std::chrono::milliseconds kLockedCodeRetryDelay{800};
// The relay's reason for a card code that another redemption holds.
inline constexpr std::string_view kRedeemCodeLocked = "REDEEM_CODE_LOCKED";

// Never fails: every failure is a result with success false (written by
// serialize_activation_result).
CustomerCommandResult activate_customer(const AccountServices& services, const ActivationRequest& request);

// Whether another local account (an id of `existing_ids` other than
// `account_id` whose session loads) holds the same access token or API key.
bool is_account_already_added(SessionStore& sessions, const std::vector<std::string>& existing_ids,
                              std::string_view account_id, const ActivationCredentials& credentials);

// Whether a session was loaded and holds an API key other than `new_api_key`.
// A failed load (no entry, a corrupt one, an invalid id) is no difference.
bool stored_api_key_differs(const Result<CustomerSession>& stored, std::string_view new_api_key);

}  // namespace velloran
