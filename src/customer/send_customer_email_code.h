// send_customer_email_code: asks the relay service to e-mail a verification
// code, either before an activation (no local account: the card code and
// device id go along, no authorisation) or before binding an address to a
// signed-in account (its stored session authorises the request and may be
// renewed once on HTTP 401). Takes no lock of its own.
#pragma once

#include <string_view>

#include "base/json.h"
#include "customer/account_services.h"
#include "customer/records/request_records.h"

namespace velloran {

inline constexpr std::string_view kSendEmailCodeEndpoint = "api/v1/customer/email/send-code";

// The EmailCodeResult: a JSON object (keys in byte order when written), either
// the answer {expiresIn, reason, retryAfter, status, success} built for every
// response, or a local failure (email_code_failure). Never fails.
Json send_customer_email_code(const AccountServices& services, const EmailCodeRequest& request);

// {reason, status: 0, success: false}.
Json email_code_failure(std::string_view reason);

}  // namespace velloran
