// Stored account sessions for the Codex commands' tests: a session store over
// an in-memory credential store.
#pragma once

#include <string>

#include "relay/memory_credential_store.h"
#include "relay/session_store.h"

namespace velloran::testing {

struct CodexSessions {
  MemoryCredentialStore credentials;
  SessionStore store{credentials};

  // Stores a session for `account_id` exactly as given (a blank API key
  // included, which a normal save would refuse).
  void put(const std::string& account_id, const std::string& base_url, const std::string& api_key);
};

}  // namespace velloran::testing
