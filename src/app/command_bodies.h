// Where the command bodies are plugged into the dispatcher's table.
#pragma once

#include "shell/commands.h"

namespace velloran {

// Installs every command body that exists, and the hook run before exit.
// A command whose body is not installed rejects with a text naming it.
void register_command_bodies(CommandTable& table);

}  // namespace velloran
