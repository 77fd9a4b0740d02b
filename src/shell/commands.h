// The sixteen commands of the page and the table through which their bodies
// are plugged in. A body receives the whole argument object (it decodes
// `request` itself) and the application handle, and returns its answer.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/json.h"
#include "shell/app_handle.h"

namespace velloran {

// Customer commands run off the main thread, on the dispatcher's workers;
// Codex commands run on the main thread inside the dispatcher.
enum class CommandKind { kCustomer, kCodex };

struct CommandName {
  std::string_view name;
  CommandKind kind;
};

inline constexpr std::array<CommandName, 16> kCommandNames = {{
    {"get_usage", CommandKind::kCustomer},
    {"customer_auth", CommandKind::kCustomer},
    {"activate_customer", CommandKind::kCustomer},
    {"recharge_customer", CommandKind::kCustomer},
    {"get_usage_details", CommandKind::kCustomer},
    {"get_notifications", CommandKind::kCustomer},
    {"apply_codex_config", CommandKind::kCodex},
    {"get_customer_groups", CommandKind::kCustomer},
    {"get_customer_api_key", CommandKind::kCustomer},
    {"get_customer_profile", CommandKind::kCustomer},
    {"diagnose_codex_config", CommandKind::kCodex},
    {"mark_notifications_read", CommandKind::kCustomer},
    {"delete_customer_session", CommandKind::kCustomer},
    {"send_customer_email_code", CommandKind::kCustomer},
    {"switch_customer_api_key_group", CommandKind::kCustomer},
    {"restore_official_codex_config", CommandKind::kCodex},
}};

// The exact command named `name` (byte for byte), or nullptr.
const CommandName* find_command(std::string_view name);

// What a body answers: a JSON text that resolves the call, or a JSON text
// (usually a string) that rejects it.
struct CommandAnswer {
  bool resolved;
  std::string json;

  static CommandAnswer resolve(std::string json_text) { return {true, std::move(json_text)}; }
  static CommandAnswer reject(std::string json_text) { return {false, std::move(json_text)}; }
  // Rejects with `text` as a JSON string.
  static CommandAnswer reject_text(std::string_view text);
};

using CommandBody = std::function<CommandAnswer(const AppHandle& app, const Json& args)>;

// Bodies by command name. Filled once at start-up, read-only afterwards.
class CommandTable {
 public:
  // Installs the body of a known command; returns false for another name.
  bool set_body(std::string_view name, CommandBody body);
  // The body of `name`, or nullptr while none has been installed.
  const CommandBody* body(std::string_view name) const;

  // Run on the main thread just before the process exits after the window
  // closes; it may wait for a running Codex operation, never for customer calls.
  void set_before_exit(std::function<void()> hook) { before_exit_ = std::move(hook); }
  void run_before_exit() const {
    if (before_exit_) before_exit_();
  }

 private:
  std::map<std::string, CommandBody, std::less<>> bodies_;
  std::function<void()> before_exit_;
};

}  // namespace velloran
