// session_lock: the one process-wide lock that orders everything that re-reads
// and rewrites a stored session against the relay service: a renewal, an
// activation, a sign-in. It guards no data of its own and is shared by all
// accounts. It is not re-entrant: nothing done while holding it may take it
// again (a debug build stops at such a call instead of hanging).
//
// Customer commands run on a small fixed pool of worker threads, so a command
// waiting for the lock holds one worker meanwhile. The holder runs on a worker
// of its own and lets go by itself (each request it makes is bounded); other
// commands run on the remaining workers or wait in the pool's queue.
#pragma once

#include <mutex>

namespace velloran {

class SessionLockGuard {
 public:
  // Waits until the lock is free and takes it.
  SessionLockGuard();
  // Releases the lock unless release() did already.
  ~SessionLockGuard();
  SessionLockGuard(const SessionLockGuard&) = delete;
  SessionLockGuard& operator=(const SessionLockGuard&) = delete;

  // Releases the lock before the guard goes out of scope.
  void release();

 private:
  std::unique_lock<std::mutex> lock_;
};

// Takes session_lock; dropping the guard releases it.
[[nodiscard]] inline SessionLockGuard lock_session_lock() { return {}; }

// Whether the calling thread holds session_lock.
bool session_lock_held_by_this_thread();

}  // namespace velloran
