// The activation exchange: one POST of a card code to the activation endpoint
// and what came back. It carries no session (no Authorization header, no
// renewal) and judges nothing: whether the activation worked, whether to try
// again and what to keep is the activation command's decision.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "relay/credential_records.h"
#include "net/http_client.h"

namespace velloran {

// What the activation command sends, each text exactly as the page gave it.
struct ActivationFields {
  std::string code;
  std::string device_id;
  std::optional<std::string> email;
  std::optional<std::string> verify_code;
  std::optional<std::string> password;
};

// The answer of one exchange.
struct ActivationOutcome {
  // The top-level "retry_after" of a JSON object body, when a whole number
  // above 0 (a Retry-After header is already folded into the body).
  std::optional<uint64_t> retry_after;
  uint16_t status = 0;  // the HTTP status, whatever it is
  // The body read as an activation envelope; for a body that is none, an
  // envelope whose only content is the reason "INVALID_RESPONSE".
  ActivationEnvelope envelope;
};

// The request body: the five keys code, device_id, email, password,
// verify_code in this order, an absent field as null.
std::string activation_body(const ActivationFields& fields);

// Sends the activation to `url` (the activation endpoint) on `client` through
// send_relay_request. None when no answer came (NETWORK_ERROR to the caller).
std::optional<ActivationOutcome> request_activation(HttpClient& client, std::string_view url,
                                                    const ActivationFields& fields);

}  // namespace velloran
