// The JSON form of CodexConfigReport.
#include "codex_config/codex_report.h"

#include "base/json.h"

namespace velloran {
namespace {

// Gives JSON null for an absent text, so the key is still written, and a JSON string for a present
// one.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

}  // namespace

// ordered_json keeps keys in insertion order, so the order of these assignments is the order in
// the output. issues and warnings become JSON arrays of strings.
std::string serialize_codex_config_report(const CodexConfigReport& report) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["healthy"] = report.healthy;
  out["configured"] = report.configured;
  out["currentAccountId"] = optional_text(report.current_account_id);
  out["provider"] = optional_text(report.provider);
  out["model"] = optional_text(report.model);
  out["relayUrl"] = optional_text(report.relay_url);
  out["backupAvailable"] = report.backup_available;
  out["repairedSessions"] = report.repaired_sessions;
  out["restartRequired"] = report.restart_required;
  out["issues"] = report.issues;
  out["warnings"] = report.warnings;
  return write_json(out);
}

}  // namespace velloran
