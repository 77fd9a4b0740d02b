#include "shell/dispatcher.h"

namespace velloran {
namespace {

// Runs a body; nothing it throws gets past here, so every call is answered.
CommandAnswer run_body(const CommandTable& table, const AppHandle& app, const Call& call) {
  const CommandBody* body = table.body(call.name());
  if (body == nullptr) {
    return CommandAnswer::reject_text("Command " + call.name() + " is not available in this build");
  }
  try {
    return (*body)(app, call.args());
  } catch (...) {
    // The exception's text could carry request data; the page shows its own
    // fallback for a bare rejection text anyway.
    return CommandAnswer::reject_text("Command " + call.name() + " failed unexpectedly");
  }
}

void answer(Call& call, const CommandAnswer& outcome) {
  if (outcome.resolved) {
    call.resolve(outcome.json);
  } else {
    call.reject(outcome.json);
  }
}

}  // namespace

Dispatcher::Dispatcher(const CommandTable& table, const AppHandle& app)
    : table_(table),
      app_(app),
      pool_(std::make_unique<CommandPool>(kCommandWorkers, kMaxWaitingCommands, [this](Call& call) {
        answer(call, run_body(table_, app_, call));
      })) {}

bool Dispatcher::dispatch_command(Call& call) const {
  const CommandName* command = find_command(call.name());
  if (command == nullptr) return false;

  Call taken = std::move(call);
  if (command->kind == CommandKind::kCodex) {
    answer(taken, run_body(table_, app_, taken));
    return true;
  }
  if (!pool_->submit(taken)) taken.reject_with_text("Command " + taken.name() + " could not be started");
  return true;
}

void route_command(const Dispatcher& dispatcher, Call call) {
  if (!dispatcher.dispatch_command(call)) {
    call.reject_with_text("Command " + call.name() + " not found");
  }
}

}  // namespace velloran
