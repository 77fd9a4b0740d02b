/*
 * Builds the failed heads that customer commands answer with, pairs one with the relay's requested
 * wait for activations, and turns a head into a JSON value.
 */
#include "relay/failure_results.h"

namespace velloran {

CommandResultHead command_failure(uint16_t status, std::optional<int64_t> code, std::string_view reason) {
  return CommandResultHead{false, status, code, std::string(reason)};
}

ActivationFailure activation_failure(uint16_t status, std::optional<int64_t> code, std::string_view reason,
                                     std::optional<uint64_t> retry_after) {
  return ActivationFailure{command_failure(status, code, reason), retry_after};
}

Json failure_to_json(const CommandResultHead& failure) {
  Json out = Json::object();
  out["success"] = failure.success;
  out["status"] = failure.status;
  if (failure.code) out["code"] = *failure.code;
  // Unlike "code", which is left out when absent, "reason" is always present: a head without a
  // reason gives {"reason":null,"status":0,"success":false} for status 0.
  out["reason"] = failure.reason ? Json(*failure.reason) : Json(nullptr);
  return out;
}

}  // namespace velloran
