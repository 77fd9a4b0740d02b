// dispatch_command: routes a page call by exact name to its body. Customer
// commands each get their own detached thread, so a call blocked on the
// network or a lock never delays another; Codex commands run at once on the
// calling (main) thread and are answered before dispatch_command returns.
#pragma once

#include "shell/call.h"
#include "shell/commands.h"

namespace velloran {

class Dispatcher {
 public:
  // Both must outlive every call (they live as long as the process).
  Dispatcher(const CommandTable& table, const AppHandle& app) : table_(table), app_(app) {}

  // When the call names one of the sixteen commands, takes it (moved out of
  // `call`) and returns true: it will be answered exactly once. Otherwise
  // leaves `call` untouched and returns false.
  bool dispatch_command(Call& call) const;

 private:
  const CommandTable& table_;
  const AppHandle& app_;
};

// Hands `call` to the dispatcher, or rejects it with "Command <name> not found".
void route_command(const Dispatcher& dispatcher, Call call);

}  // namespace velloran
