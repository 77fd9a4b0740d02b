// The process environment and the system clock.
#include "codex_config/codex_app.h"

#include <chrono>
#include <cstdlib>

namespace velloran {
namespace {

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(const std::string& name) const override {
    const char* value = std::getenv(name.c_str());
    // An unset variable gives none, while a variable set to the empty text gives that empty text.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
};

class SystemClock final : public Clock {
 public:
  uint64_t now_ns() const override {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // A clock set before the epoch gives a negative count, which is clamped to 0 instead of
    // wrapping to a huge unsigned value.
    return ns < 0 ? 0 : static_cast<uint64_t>(ns);
  }
};

}  // namespace

const Environment& process_environment() {
  // A function-local static is built once, on the first call, and every later call returns that
  // same object.
  static ProcessEnvironment env;
  return env;
}

const Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace velloran
