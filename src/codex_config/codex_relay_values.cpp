/*
 * Forwards each relay_values function to its relay_settings.h counterpart unchanged, so apply and
 * diagnosis get the relay URL, auth.json and config.toml builders and the model and wire API
 * values without including relay_settings.h.
 */
#include "codex_config/codex_relay_values.h"

#include "codex_config/relay_settings.h"

namespace velloran::relay_values {

Result<std::string> model_url(std::string_view base_url) { return relay_model_url(base_url); }

Result<std::string> auth_json(const std::optional<std::string>& current, std::string_view api_key) {
  return build_auth_json(current, api_key);
}

Result<std::string> config_toml(const std::optional<std::string>& current, std::string_view relay_url) {
  return build_config_toml(current, relay_url);
}

std::string_view model() { return kRelayModel; }
std::string_view wire_api() { return kRelayWireApi; }

}  // namespace velloran::relay_values
