// The bodies of the commands that create, sign in or remove a stored session:
// activate_customer, customer_auth, send_customer_email_code and
// delete_customer_session, over the process's customer services.
#pragma once

#include "shell/commands.h"

namespace velloran {

// Installs the four bodies. Each decodes its `request` (a call that does not
// fit is rejected with the invalid-arguments text); the first three resolve
// with their result object, delete_customer_session resolves null or rejects
// with its text.
void register_customer_session_bodies(CommandTable& table);

}  // namespace velloran
