#include "shell/app/command_bodies.h"

namespace velloran {

void register_command_bodies(CommandTable& table) {
  // Each command's body is installed here as it lands, for example:
  //   table.set_body("get_usage", [](const AppHandle&, const Json& args) { … });
  // The Codex operation lock is taken in the before-exit hook, so closing the
  // window waits for a Codex file operation that is still running.
  (void)table;
}

}  // namespace velloran
