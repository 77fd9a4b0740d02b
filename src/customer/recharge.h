// Top-up: redeeming a further card code for an account on this device.
#pragma once

#include <string>

#include "customer/account_services.h"
#include "customer/records/request_records.h"

namespace velloran {

// Checks the card code (1 to 64 bytes once trimmed of Unicode white space) and
// the account id before anything is read, then sends the trimmed code with the
// account's session. Answers with the new expiry as the relay sends it (null
// when it sends none, also on success); nothing is stored here.
std::string recharge_customer(const AccountServices& services, const RechargeRequest& request);

}  // namespace velloran
