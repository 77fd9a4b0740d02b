// Applying an account to Codex: auth.json and config.toml rewritten for the
// relay, every task thread moved to the relay provider, the account recorded
// as applied. The first apply keeps an official backup before any change; a
// failure after the first change puts the Codex files and thread providers
// back as they were just before.
#pragma once

#include <string_view>

#include "base/result.h"
#include "codex_config/codex_app.h"
#include "codex_config/codex_report.h"
#include "relay/session_store.h"

namespace velloran {

// The apply_codex_config command: loads the account's session (its failure
// sentence is returned as is, before any lock), then apply_relay_config.
Result<CodexConfigReport> apply_codex_config(const CodexApp& app, SessionStore& sessions,
                                             std::string_view account_id);

// Everything after the session load, under the Codex operation lock.
Result<CodexConfigReport> apply_relay_config(const CodexApp& app, std::string_view account_id,
                                             std::string_view base_url, std::string_view api_key);

}  // namespace velloran
