// What the Codex operations need of the outside world, handed in by the shell
// at start-up: the environment, the file system, the clock and the
// application data folder. Tests pass fakes of each.
//
// Threads: one operation runs on the thread that calls it and uses `fs`,
// `clock` and `application_data_folder` only there. `env` alone is read from
// two threads at once: the thread rows read ahead on a thread of their own
// (early_thread_read.h) while the operation resolves its paths, both through
// env.get(). An Environment therefore answers get() from any thread, and a
// fake one must not change while an operation runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "codex_config/file_system.h"

namespace velloran {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value, or none when it is not set (the empty text is set).
  virtual std::optional<std::string> get(const std::string& name) const = 0;
};

// The environment of the process.
const Environment& process_environment();

class Clock {
 public:
  virtual ~Clock() = default;
  // Nanoseconds from the Unix epoch to now; 0 when the clock stands before it.
  virtual uint64_t now_ns() const = 0;
};

// The system clock.
const Clock& system_clock();

// How long a statement on the task database waits for another connection.
inline constexpr int kStateDbBusyTimeoutMs = 5000;

struct CodexApp {
  const Environment& env;
  FileSystem& fs;
  const Clock& clock;
  // The application data folder, or none when it cannot be determined.
  std::function<std::optional<std::string>()> application_data_folder;
  int state_db_busy_timeout_ms = kStateDbBusyTimeoutMs;
};

}  // namespace velloran
