// dispatch_command: routes a page call by exact name to its body. Codex
// commands run at once on the calling (main) thread and are answered before
// dispatch_command returns. Customer commands run on a pool of
// kCommandWorkers threads, taken from one queue in the order they arrived.
//
// Customer calls must not wait on one another, yet the pool is bounded, so at
// most kCommandWorkers of them run at once and the rest wait their turn. That
// is acceptable because every call that holds a worker ends by itself: a call
// blocked on the network ends at the transport's total timeout (each request
// it makes is bounded), and one waiting for session_lock waits for a holder
// that runs on a worker of its own and is bounded the same way (no body waits
// for another call, so a full pool cannot hold up the call it waits for).
// The page makes at most a few calls at once, well below kCommandWorkers, so
// in use no call waits for a worker at all; only a page that floods the
// bridge fills the queue, and past kMaxWaitingCommands a call is refused at
// once instead of costing a thread or unbounded memory.
#pragma once

#include <cstddef>
#include <memory>

#include "shell/call.h"
#include "shell/command_pool.h"
#include "shell/commands.h"

namespace velloran {

// Customer calls that run at once, and calls that may wait for a worker.
inline constexpr size_t kCommandWorkers = 8;
inline constexpr size_t kMaxWaitingCommands = 256;

class Dispatcher {
 public:
  // Both must outlive every call (they live as long as the process).
  Dispatcher(const CommandTable& table, const AppHandle& app);
  // Waits for the customer calls already taken (tests; the program never
  // destroys its dispatcher).
  ~Dispatcher() = default;

  // When the call names one of the sixteen commands, takes it (moved out of
  // `call`) and returns true: it will be answered exactly once. Otherwise
  // leaves `call` untouched and returns false.
  bool dispatch_command(Call& call) const;

 private:
  const CommandTable& table_;
  const AppHandle& app_;
  // Last, so its workers stop before the table and handle go.
  std::unique_ptr<CommandPool> pool_;
};

// Hands `call` to the dispatcher, or rejects it with "Command <name> not found".
void route_command(const Dispatcher& dispatcher, Call call);

}  // namespace velloran
