/*
 * Writes a customer session for an account straight into the in-memory credentials, as UTF-16LE
 * text under the target name the session store derives. Any failure throws.
 */
#include "codex_config/support/codex_sessions.h"

#include <stdexcept>

namespace velloran::testing {

void CodexSessions::put(const std::string& account_id, const std::string& base_url, const std::string& api_key) {
  Result<CredentialEntry> entry = store.session_entry(account_id);
  if (!entry) throw std::runtime_error("bad account id: " + entry.error());
  CustomerSession session{base_url, "access-" + account_id, std::nullopt, api_key, std::nullopt, std::nullopt};
  Result<std::string> text = write_customer_session(session);
  if (!text) throw std::runtime_error("session not writable");
  credentials.put(entry->target_name(), *encode_utf16le(*text));
}

}  // namespace velloran::testing
