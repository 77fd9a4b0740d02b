// CodexConfigReport: how the three Codex commands answer, and its JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velloran {

struct CodexConfigReport {
  bool healthy = false;
  bool configured = false;                      // config.toml names the relay provider
  std::optional<std::string> current_account_id;  // the applied account
  std::optional<std::string> provider;          // config.toml's model_provider
  std::optional<std::string> model;             // config.toml's model
  std::optional<std::string> relay_url;         // base_url of the relay provider table
  bool backup_available = false;                // a valid official backup exists
  uint64_t repaired_sessions = 0;               // threads moved, or recorded in the backup
  bool restart_required = false;                // Codex must restart to see the change
  std::vector<std::string> issues;
  std::vector<std::string> warnings;

  bool operator==(const CodexConfigReport&) const = default;
};

// One compact JSON object: healthy, configured, currentAccountId, provider,
// model, relayUrl, backupAvailable, repairedSessions, restartRequired, issues,
// warnings, in this order; absent texts are written as null, never left out.
std::string serialize_codex_config_report(const CodexConfigReport& report);

}  // namespace velloran
