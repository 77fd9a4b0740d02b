// Work handed to a second thread while the caller goes on with its own.
#pragma once

#include <future>
#include <system_error>
#include <utility>

namespace velloran {

// Starts `work` on a thread of its own; get() on the answer waits for it and
// gives its result. When no thread can be started, `work` runs inside get()
// instead. The answer's destructor also waits, so an early return never
// leaves the work running behind.
template <class Work>
auto run_aside(Work work) -> std::future<decltype(work())> {
  try {
    return std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, std::move(work));
  }
}

}  // namespace velloran
