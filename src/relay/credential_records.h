// What the relay service answers to its credential-bearing calls: the
// customer profile, the session credentials of an activation, sign-in or
// binding, the renewed tokens of a refresh, and the activation answer itself.
// Read CustomerProfile, ActivationCredentials and RefreshedCredentials with
// read_record<R> (read_record.h); the activation answer with
// parse_activation_envelope.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "relay/read_record.h"

namespace velloran {

// The booleans are false when absent (an array form may stop after its third
// element) but a null one fails the record.
struct CustomerProfile {
  int64_t id = 0;
  std::optional<std::string> username;
  std::optional<std::string> email;
  bool email_verified = false;
  bool binding_required = false;
  bool can_bind_email = false;

  bool operator==(const CustomerProfile&) const = default;
};

// Texts are kept as sent; callers judge blank tokens and a missing user.
struct ActivationCredentials {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::string api_key;
  std::optional<uint64_t> expires_in;
  std::optional<std::string> expires_at;  // as sent, never parsed as a date
  std::optional<CustomerProfile> user;

  bool operator==(const ActivationCredentials&) const = default;
};

struct RefreshedCredentials {
  std::string access_token;
  std::string refresh_token;
  uint64_t expires_in = 0;

  bool operator==(const RefreshedCredentials&) const = default;
};

// The whole body of an activation answer. Unlike the general envelope it has
// no success flag, its reason comes from "reason" alone, and its data from
// "data" alone.
struct ActivationEnvelope {
  std::optional<int64_t> code;
  std::optional<std::string> reason;
  std::optional<ActivationCredentials> data;

  bool operator==(const ActivationEnvelope&) const = default;
};

// Reads the activation answer from its body text (white space around the
// value allowed). None when the body is not one JSON object or array, a field
// does not fit (a text code such as "SUCCESS" included), or a key that the
// envelope or a record nested in it knows occurs twice in one object.
std::optional<ActivationEnvelope> parse_activation_envelope(std::string_view body);

}  // namespace velloran
