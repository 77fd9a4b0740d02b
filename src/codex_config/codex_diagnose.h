// Diagnosis: compares Codex's auth.json and config.toml with what applying an
// account would have written, and reports what differs as issues rather than
// failing. It fails only when it cannot look.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "codex_config/codex_app.h"
#include "codex_config/codex_paths.h"
#include "codex_config/codex_report.h"
#include "relay/session_store.h"

namespace velloran {

// The diagnose_codex_config command. Compares with `account_id` when given
// (even empty), else with the applied account, else with none; the chosen
// account's session is loaded before the lock is taken.
Result<CodexConfigReport> diagnose_codex_config(const CodexApp& app, SessionStore& sessions,
                                                const std::optional<std::string>& account_id);

// Under the Codex operation lock: locates the files, derives the relay model
// URL from `base_url` when given, and diagnoses. An operation record left by
// a change that did not finish makes the report unhealthy, with the
// unfinished-change issue ahead of the others.
Result<CodexConfigReport> check_codex_config(const CodexApp& app, const std::optional<std::string>& base_url,
                                             const std::optional<std::string>& api_key);

// The comparison itself, without the lock (the caller holds it). The API key
// check runs only with `api_key`, the relay URL check only with `relay_url`.
Result<CodexConfigReport> diagnose_codex_state(const CodexApp& app, const CodexPaths& paths,
                                               const std::optional<std::string>& api_key,
                                               const std::optional<std::string>& relay_url);

}  // namespace velloran
