// The account the probes call with: a stored session for "probe-1" at
// `base_url`, and HTTP clients that read no proxy settings from the
// environment (the probes talk to loopback relays only).
#pragma once

#include <optional>
#include <string>

#include "customer/account_services.h"
#include "net/http_client.h"
#include "relay/session_store.h"

namespace velloran::bench {

inline constexpr const char* kProbeAccount = "probe-1";

// Saves the probe account's session; false when the store refuses it.
inline bool save_probe_session(SessionStore& sessions, const std::string& base_url) {
  CustomerSession session;
  session.base_url = base_url;
  session.access_token = "probe-access";
  session.refresh_token = "probe-refresh";
  session.api_key = "probe-key";
  session.expires_in = 3600;
  return sessions.save_customer_session(kProbeAccount, session).ok();
}

// Account services over `sessions` whose clients ignore proxy variables.
inline AccountServices probe_services(SessionStore& sessions) {
  return AccountServices{sessions, [] {
                           HttpClientOptions options;
                           options.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
                           return build_http_client(options);
                         }};
}

}  // namespace velloran::bench
