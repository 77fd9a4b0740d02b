// The relay settings that point the Codex agent at the relay: the model URL
// derived from an account's base URL, and the new auth.json and config.toml
// texts computed from the current ones.
//
// All functions are pure: they read and write no file and may run on any
// thread. The caller passes the current content (absent when the file does
// not exist) and writes the result itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velloran {

// The relay's provider settings written into config.toml; the provider id is
// kRelayProviderId of state_db.h.
inline constexpr std::string_view kRelayModel = "gpt-6";
inline constexpr std::string_view kRelayReasoningEffort = "medium";
inline constexpr std::string_view kRelayWireApi = "responses";
inline constexpr std::string_view kRelayModelPath = "/v1";

// The relay model URL for `base_url`: trimmed of Unicode white space, parsed
// as an absolute http or https URL, its path without trailing "/" ending in
// "/v1" (appended unless already there, case-sensitive), no query, no
// fragment, no trailing "/". Fails with codex_text::kRelayUrlUnderivable or
// codex_text::kRelayUrlNotHttp.
Result<std::string> relay_model_url(std::string_view base_url);

// The new auth.json text: the current object (the empty object when absent)
// with OPENAI_API_KEY set to `api_key` exactly as given, auth_mode set to
// "apikey" when the object has one, and OPENAI_BASE_URL,
// experimental_bearer_token, tokens, access_token and refresh_token removed;
// written two-space indented with keys in byte order and a final "\n".
// Fails with codex_text::kAuthNotJson or codex_text::kAuthNotObject.
Result<std::string> build_auth_json(const std::optional<std::string>& current, std::string_view api_key);

// The new config.toml text: the current document (empty when absent) with the
// root keys model_provider, model, review_model and model_reasoning_effort
// set, model_providers made a standard table if it is not one, and its
// `vantiro` entry replaced by a new table of name, base_url (`relay_url`),
// wire_api and requires_openai_auth. Everything else prints as it was read;
// the printed text must parse again and hold exactly these settings.
// Fails with codex_text::kConfigNotUtf8, codex_text::kConfigNotToml or
// codex_text::kGeneratedConfigUnverifiable.
Result<std::string> build_config_toml(const std::optional<std::string>& current, std::string_view relay_url);

// The failure for a config.toml that is not a TOML document. The parser's
// own description (`failure`) is dropped: the text is always
// codex_text::kConfigNotToml.
Error toml_parse_error(std::string_view failure = {});

}  // namespace velloran
