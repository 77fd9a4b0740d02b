// RelayResponse: one answer of the relay service as the customer commands
// read it, or a local failure shaped like one (status 0).
#pragma once

#include <cstdint>
#include <string>

namespace velloran {

struct RelayResponse {
  uint16_t status = 0;  // the HTTP status; 0 for a local failure
  std::string body;     // the body text after the transport's rewrites

  bool operator==(const RelayResponse&) const = default;
};

}  // namespace velloran
