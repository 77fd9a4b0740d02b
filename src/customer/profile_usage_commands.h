// What the relay service knows about an account: its profile, its balance or
// quota, and its recent calls. Each command answers with its written result;
// none of them fails the call.
#pragma once

#include <string>
#include <string_view>

#include "customer/account_services.h"
#include "customer/records/customer_result.h"
#include "customer/records/request_records.h"

namespace velloran {

// The account's profile, whose id must be at least 1 (INVALID_RESPONSE
// otherwise). Returned as a record: binding an e-mail address reads the
// profile first and passes a failed result on.
CustomerCommandResult fetch_customer_profile(const AccountServices& services, std::string_view account_id);

std::string get_customer_profile(const AccountServices& services, const AccountRequest& request);

// The usage summary, asked for with the account's API key and never renewed:
// an HTTP 401 is the final answer.
std::string get_usage(const AccountServices& services, const AccountRequest& request);

// The recent calls, newest page only.
std::string get_usage_details(const AccountServices& services, const AccountRequest& request);

}  // namespace velloran
