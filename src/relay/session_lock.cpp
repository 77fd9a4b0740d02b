#include "relay/session_lock.h"

#include <cassert>

namespace velloran {
namespace {

std::mutex& session_mutex() {
  static std::mutex mutex;
  return mutex;
}

thread_local bool t_holding = false;

}  // namespace

SessionLockGuard::SessionLockGuard() {
  // Taking it twice on one thread would wait for ever.
  assert(!t_holding && "session_lock is not re-entrant");
  lock_ = std::unique_lock<std::mutex>(session_mutex());
  t_holding = true;
}

SessionLockGuard::~SessionLockGuard() { release(); }

void SessionLockGuard::release() {
  if (!lock_.owns_lock()) return;
  t_holding = false;
  lock_.unlock();
}

bool session_lock_held_by_this_thread() { return t_holding; }

}  // namespace velloran
