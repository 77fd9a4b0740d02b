// CommandPool: a fixed number of worker threads that run calls taken from one
// queue in the order they arrived. The threads are started as calls need
// them, up to the number given, and are named "velloran-call".
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/call.h"

namespace velloran {

class CommandPool {
 public:
  // `run` answers one call on a worker; it must not throw.
  CommandPool(size_t workers, size_t max_waiting, std::function<void(Call&)> run)
      : workers_(workers), max_waiting_(max_waiting), run_(std::move(run)) {}
  // Runs the calls still waiting, then joins the workers.
  ~CommandPool();
  CommandPool(const CommandPool&) = delete;
  CommandPool& operator=(const CommandPool&) = delete;

  // Queues `call` (moved out of it) and returns true; returns false and
  // leaves it untouched when `max_waiting` calls wait already or no worker
  // can be started.
  bool submit(Call& call);

  // Workers started so far.
  size_t threads() const;

 private:
  void work();

  const size_t workers_;
  const size_t max_waiting_;
  const std::function<void(Call&)> run_;
  mutable std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::unique_ptr<Call>> waiting_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;  // workers waiting for a call
  bool stopping_ = false;
};

}  // namespace velloran
