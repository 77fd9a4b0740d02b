// Failed results that several customer commands share. A customer command
// answers with a head (success, status, code, reason) followed by its own data
// keys; a failed one has success false, its data absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace velloran {

// The head of a customer command result.
struct CommandResultHead {
  bool success = false;
  uint16_t status = 0;            // HTTP status; 400 for a rejected request; 0 when no answer came
  std::optional<int64_t> code;    // the relay's integer code, when there was one
  std::optional<std::string> reason;

  bool operator==(const CommandResultHead&) const = default;
};

// A failed head: success false, the status, the code, a copy of the reason.
CommandResultHead command_failure(uint16_t status, std::optional<int64_t> code, std::string_view reason);

// The failed result of an activation: a failed head and the wait the relay
// asked for (expiresAt is absent in every failure).
struct ActivationFailure {
  CommandResultHead head;
  std::optional<uint64_t> retry_after;

  bool operator==(const ActivationFailure&) const = default;
};

ActivationFailure activation_failure(uint16_t status, std::optional<int64_t> code, std::string_view reason,
                                     std::optional<uint64_t> retry_after);

// The head as a JSON object value: "success", "status", "code" (only when
// there is one), "reason" (null when absent); written in sorted key order.
Json failure_to_json(const CommandResultHead& failure);

}  // namespace velloran
