// The relay settings that apply and diagnosis use, reached through one
// translation unit of their own: relay_settings.h and state_db.h both name a
// kRelayProviderId, so no file may include both.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velloran::relay_values {

// relay_settings.h's functions and values, unchanged.
Result<std::string> model_url(std::string_view base_url);
Result<std::string> auth_json(const std::optional<std::string>& current, std::string_view api_key);
Result<std::string> config_toml(const std::optional<std::string>& current, std::string_view relay_url);
std::string_view model();
std::string_view wire_api();

}  // namespace velloran::relay_values
