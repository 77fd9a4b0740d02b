// CustomerSession: what the program keeps per local account (the relay
// service's tokens and the account's API key), and its stored text form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velloran {

struct CustomerSession {
  std::string base_url;  // as the caller passed it; trimmed only for checks
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::string api_key;
  std::optional<uint64_t> expires_in;  // stored and passed on, never interpreted
  std::optional<std::string> expires_at;

  bool operator==(const CustomerSession&) const = default;
};

// The stored form: one compact JSON object with all six keys in declaration
// order, none written as null, non-ASCII written as it is. Fails only when a
// text is not valid UTF-8.
Result<std::string> write_customer_session(const CustomerSession& session);

// Reads the stored form: a JSON object (exact keys, unknown keys skipped, a
// known key twice is corrupt) or an array of exactly six values in field
// order; white space around the value only. None when the text is no session.
std::optional<CustomerSession> read_customer_session(std::string_view text);

}  // namespace velloran
