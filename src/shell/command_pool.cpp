/*
 * Runs calls on worker threads that submit starts as needed. One mutex guards the queue, the
 * thread list, the idle count and the stopping flag. Each worker takes calls in order until
 * stopping is set and the queue is empty.
 */
#include "shell/command_pool.h"

#include <pthread.h>

#include <system_error>

namespace velloran {

CommandPool::~CommandPool() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool CommandPool::submit(Call& call) {
  std::lock_guard<std::mutex> lock(mu_);
  if (waiting_.size() >= max_waiting_) return false;
  // Another worker only when the idle ones are all spoken for already.
  if (idle_ <= waiting_.size() && threads_.size() < workers_) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // If other workers exist, the call is still queued for them. With none at all it is refused
      // and left with the caller.
      if (threads_.empty()) return false;
    }
  }
  waiting_.push_back(std::make_unique<Call>(std::move(call)));
  ready_.notify_one();
  return true;
}

size_t CommandPool::threads() const {
  std::lock_guard<std::mutex> lock(mu_);
  return threads_.size();
}

void CommandPool::work() {
  pthread_setname_np(pthread_self(), "velloran-call");
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    ++idle_;
    ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    --idle_;
    // Reached with an empty queue only when stopping, so waiting calls are drained before the
    // worker exits.
    if (waiting_.empty()) return;
    std::unique_ptr<Call> call = std::move(waiting_.front());
    waiting_.pop_front();
    // run_ works without the lock so submit is not blocked. The call is destroyed unlocked as
    // well, since its destructor may reject it.
    lock.unlock();
    run_(*call);
    call.reset();
    lock.lock();
  }
}

}  // namespace velloran
