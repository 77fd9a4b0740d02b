#include "shell/dispatcher.h"

#include <exception>
#include <system_error>
#include <thread>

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

bool Dispatcher::dispatch_command(Call& call) const {
  const CommandName* command = find_command(call.name());
  if (command == nullptr) return false;

  if (command->kind == CommandKind::kCodex) {
    Call taken = std::move(call);
    answer(taken, run_body(table_, app_, taken));
    return true;
  }

  // Kept aside so the call can still be answered if no thread can be started.
  auto taken = std::make_unique<Call>(std::move(call));
  try {
    Call* raw = taken.get();
    std::thread([&table = table_, &app = app_, raw]() {
      std::unique_ptr<Call> owned(raw);
      answer(*owned, run_body(table, app, *owned));
    }).detach();
    taken.release();
  } catch (const std::system_error&) {
    taken->reject_with_text("Command " + taken->name() + " could not be started");
  }
  return true;
}

void route_command(const Dispatcher& dispatcher, Call call) {
  if (!dispatcher.dispatch_command(call)) {
    call.reject_with_text("Command " + call.name() + " not found");
  }
}

}  // namespace velloran
