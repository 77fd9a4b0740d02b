// Diagnosis of the Codex configuration.
#include "codex_config/codex_diagnose.h"

#include "base/json.h"
#include "codex_config/active_account.h"
#include "codex_config/codex_errors.h"
#include "codex_config/official_backup.h"
#include "codex_config/operation_lock.h"
#include "codex_config/operation_record.h"
#include "codex_config/path_text.h"
#include "codex_config/relay_settings.h"
#include "codex_config/toml_parse.h"

namespace velloran {
namespace {

// Issue and warning texts carry no leading code, unlike the codex_text failures; they are
// collected into the report rather than returned as failures.
constexpr std::string_view kUnfinishedChangeIssue = "上次对 Codex 配置的更改未完成，请重新应用或恢复官方配置。";
constexpr std::string_view kApiKeyIssue = "Codex API Key 与当前账号不一致。";
constexpr std::string_view kModelIssue = "Codex 默认模型不正确。";
constexpr std::string_view kRelayUrlIssue = "Codex 模型转发地址不正确。";
constexpr std::string_view kWireApiIssue = "Codex Provider wire_api 不正确。";
constexpr std::string_view kAuthSettingIssue = "Codex Provider 认证设置不正确。";
// Goes into report.warnings, which healthy ignores, so leftover sign-in material alone never makes
// the report unhealthy.
constexpr std::string_view kOAuthWarning = "API Key 模式仍包含 OAuth 材料。";

// What the diagnosis needs of config.toml.
struct ConfigView {
  // Each field stays none when its key is absent or holds a non-string, so a value like `model =
  // 5` compares unequal to the expected string.
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> relay_url;
  std::optional<std::string> wire_api;
  bool requires_openai_auth = false;  // the boolean true, nothing else
};

// None for a missing key and for any non-string value alike; callers cannot tell the two apart.
std::optional<std::string> string_at(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr || node->as_string() == nullptr) return std::nullopt;
  return node->as_string()->get();
}

// The relay provider's table: `vantiro` inside a standard (not inline)
// `model_providers` table.
const toml::table* relay_provider_table(const toml::table& root) {
  // An inline `model_providers = { ... }` table yields null here, so every relay field stays none
  // and a configured report lists the wire_api and auth issues.
  const toml::node* providers = root.get("model_providers");
  if (providers == nullptr || providers->as_table() == nullptr || providers->as_table()->is_inline()) {
    return nullptr;
  }
  const toml::node* relay = providers->as_table()->get(kRelayProviderId);
  // An entry that exists but is not a table also gives null.
  return relay == nullptr ? nullptr : relay->as_table();
}

// config.toml read leniently: an absent, unreadable or unparsable file gives
// an empty view.
ConfigView read_config_view(FileSystem& fs, const std::string& path) {
  ConfigView view;
  std::string bytes;
  // Invalid UTF-8 is treated like an absent file: the view stays empty, provider is none, and the
  // report is not configured.
  if (fs.read_file(path, &bytes) != 0 || !is_valid_utf8(bytes)) return view;
  Result<std::shared_ptr<const toml::table>> parsed = parse_toml(bytes);
  if (!parsed) return view;
  // `parsed` owns the table through the shared_ptr, so `root` stays valid until the function
  // returns.
  const toml::table& root = **parsed;
  {
    view.provider = string_at(root, "model_provider");
    view.model = string_at(root, "model");
    if (const toml::table* relay = relay_provider_table(root)) {
      view.relay_url = string_at(*relay, "base_url");
      view.wire_api = string_at(*relay, "wire_api");
      const toml::node* auth = relay->get("requires_openai_auth");
      // Only a TOML boolean true counts; a string "true" or the integer 1 leaves it false.
      view.requires_openai_auth = auth != nullptr && auth->as_boolean() != nullptr && auth->as_boolean()->get();
    }
  }
  return view;
}

// auth.json read leniently: none when it cannot be read or is not JSON.
std::optional<Json> read_auth_value(FileSystem& fs, const std::string& path) {
  std::string bytes;
  // Unlike config.toml there is no separate UTF-8 check; any read or parse failure gives none.
  if (fs.read_file(path, &bytes) != 0) return std::nullopt;
  Result<Json> value = parse_json(bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

bool holds_api_key(const std::optional<Json>& auth, const std::string& api_key) {
  if (!auth || !auth->is_object()) return false;
  auto it = auth->find("OPENAI_API_KEY");
  // Exact string match; a missing key or a non-string value counts as not holding the key.
  return it != auth->end() && it->is_string() && it->get_ref<const std::string&>() == api_key;
}

bool holds_sign_in_material(const std::optional<Json>& auth) {
  if (!auth || !auth->is_object()) return false;
  // Presence of any of these keys counts, whatever its value.
  for (const char* key : {"tokens", "access_token", "refresh_token", "experimental_bearer_token"}) {
    if (auth->contains(key)) return true;
  }
  return false;
}

}  // namespace

Result<CodexConfigReport> diagnose_codex_state(const CodexApp& app, const CodexPaths& paths,
                                               const std::optional<std::string>& api_key,
                                               const std::optional<std::string>& relay_url) {
  // Both reads are lenient, so missing or broken files become issues rather than failures.
  std::optional<Json> auth = read_auth_value(app.fs, paths.auth_path);
  ConfigView config = read_config_view(app.fs, paths.config_path);

  CodexConfigReport report;
  report.provider = config.provider;
  report.model = config.model;
  report.relay_url = config.relay_url;
  // Only when model_provider equals the relay id; otherwise the model, URL, wire_api, auth and
  // OAuth checks below are all skipped.
  report.configured = config.provider == kRelayProviderId;

  // Runs whether or not configured: with an api_key and no readable auth.json, the key issue is
  // reported.
  if (api_key && !holds_api_key(auth, *api_key)) report.issues.emplace_back(kApiKeyIssue);
  if (report.configured) {
    if (config.model != kRelayModel) report.issues.emplace_back(kModelIssue);
    // Compares optionals, so a config without base_url (none) differs from any given URL.
    if (relay_url && config.relay_url != relay_url) report.issues.emplace_back(kRelayUrlIssue);
    if (config.wire_api != kRelayWireApi) report.issues.emplace_back(kWireApiIssue);
    if (!config.requires_openai_auth) report.issues.emplace_back(kAuthSettingIssue);
    if (holds_sign_in_material(auth)) report.warnings.emplace_back(kOAuthWarning);
  }

  // These two reads are the only failures here; everything before this point only adds issues.
  Result<std::optional<std::string>> account = read_active_account_file(app.fs, paths);
  if (!account) return fail(account.error());
  report.current_account_id = std::move(*account);

  Result<bool> backup = official_backup_found(app.fs, paths);
  if (!backup) return fail(backup.error());
  report.backup_available = *backup;

  // A configured report with no parsable auth.json is unhealthy even with no issues, e.g.
  // configured, no api_key given, auth.json missing: issues empty, healthy false.
  report.healthy = report.issues.empty() && (!report.configured || auth.has_value());
  report.repaired_sessions = 0;
  report.restart_required = false;
  return report;
}

Result<CodexConfigReport> check_codex_config(const CodexApp& app, const std::optional<std::string>& base_url,
                                             const std::optional<std::string>& api_key) {
  // The lock comes first, so path resolution and every read below see files no apply or restore is
  // changing.
  Result<CodexOperationGuard> guard = codex_operation_lock(app);
  if (!guard) return fail(guard.error());
  // Serves every config.toml parse of this check on this thread until it
  // returns (toml_parse.h); nothing below names it.
  TomlParseMemo operation_toml_parses;
  Result<CodexPaths> paths = resolve_codex_paths(app);
  if (!paths) return fail(paths.error());
  std::optional<std::string> relay_url;
  if (base_url) {
    // An underivable or non-HTTP base_url fails the whole check before any file is read.
    Result<std::string> url = relay_model_url(*base_url);
    if (!url) return fail(url.error());
    relay_url = std::move(*url);
  }
  Result<CodexConfigReport> report = diagnose_codex_state(app, *paths, api_key, relay_url);
  // Files that look right prove nothing while a change was cut off half-way:
  // the threads or the other file may still be on the other side.
  if (report && operation_record_found(app.fs, *paths)) {
    report->issues.insert(report->issues.begin(), std::string(kUnfinishedChangeIssue));
    report->healthy = false;
  }
  return report;
}

Result<CodexConfigReport> diagnose_codex_config(const CodexApp& app, SessionStore& sessions,
                                                const std::optional<std::string>& account_id) {
  Result<std::optional<std::string>> applied = read_active_account(app);
  if (!applied) return fail(applied.error());
  // A given account_id wins even when empty; otherwise the applied account, if any.
  std::optional<std::string> chosen = account_id ? account_id : *applied;
  // With no account at all, the key and URL checks are both skipped.
  if (!chosen) return check_codex_config(app, std::nullopt, std::nullopt);
  Result<CustomerSession> session = sessions.load_customer_session(*chosen);
  if (!session) return fail(session.error());
  return check_codex_config(app, session->base_url, session->api_key);
}

}  // namespace velloran
