// The bodies of the account commands (API key and key groups, profile, usage,
// notifications, top-up) as the dispatcher runs them, and the customer
// services of the process that every customer command shares.
#pragma once

#include "customer/account_services.h"
#include "shell/commands.h"

namespace velloran {

// The session store over the desktop's Secret Service and the real HTTP
// client. Made on first use and kept until the process ends: one session
// store for all customer commands, so its writes stay ordered.
const AccountServices& process_account_services();

// Installs the nine account command bodies. Each decodes its `request` (a
// call that does not fit is rejected with the invalid-arguments text) and
// resolves with its result object; none of them rejects otherwise.
void register_customer_account_bodies(CommandTable& table);

}  // namespace velloran
