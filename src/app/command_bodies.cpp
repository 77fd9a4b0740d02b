#include "app/command_bodies.h"

#include "app/codex_command_bodies.h"
#include "app/customer_account_bodies.h"
#include "app/customer_session_bodies.h"

namespace velloran {

void register_command_bodies(CommandTable& table) {
  // Each command's body is installed here as it lands, for example:
  //   table.set_body("get_usage", [](const AppHandle&, const Json& args) { … });
  // The Codex operation lock is taken in the before-exit hook, so closing the
  // window waits for a Codex file operation that is still running.
  register_customer_account_bodies(table);
  register_customer_session_bodies(table);
  register_codex_command_bodies(table, process_account_services().sessions);
}

}  // namespace velloran
