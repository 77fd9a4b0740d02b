// The relay model URL and the auth.json / config.toml texts that point the
// Codex agent at the relay.
#include "codex_config/relay_settings.h"

#include <vector>

#include "base/json.h"
#include "codex_config/codex_errors.h"
#include "codex_config/state_db.h"
#include "codex_config/toml_edit.h"
#include "codex_config/toml_parse.h"
#include "net/unicode_trim.h"
#include "net/url.h"
#include "codex_config/path_text.h"

namespace velloran {
namespace {

// Members that carry Codex's own sign-in or an address other than the
// relay's; none may survive next to the relay key.
constexpr std::string_view kRemovedAuthKeys[] = {
    "OPENAI_BASE_URL", "experimental_bearer_token", "tokens", "access_token", "refresh_token",
};

// Removes every trailing "/" in place; a text of slashes only becomes empty.
void strip_trailing_slashes(std::string& text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
}

// Whether `text` parses and holds the relay settings exactly as written, so
// that a misplaced splice can never pass for a finished edit.
bool holds_relay_settings(std::string_view text, std::string_view relay_url) {
  // The editor's own output is parsed again from scratch, so a text the editor printed wrongly
  // fails here and is never returned.
  Result<std::shared_ptr<const toml::table>> parsed = parse_toml(text);
  if (!parsed) return false;
  const toml::table& root = **parsed;
  {
    auto is_string = [](const toml::node* node, std::string_view expected) {
      return node != nullptr && node->as_string() != nullptr && node->as_string()->get() == expected;
    };
    for (std::string_view key : {"model", "review_model"}) {
      if (!is_string(root.get(key), kRelayModel)) return false;
    }
    if (!is_string(root.get("model_provider"), kRelayProviderId) ||
        !is_string(root.get("model_reasoning_effort"), kRelayReasoningEffort)) {
      return false;
    }
    const toml::table* providers = root["model_providers"].as_table();
    // An inline model_providers table fails, because build_config_toml writes a standard one.
    if (providers == nullptr || providers->is_inline()) return false;
    const toml::table* relay = providers->get_as<toml::table>(kRelayProviderId);
    const toml::value<bool>* auth = relay == nullptr ? nullptr : relay->get_as<bool>("requires_openai_auth");
    // Exactly four keys are allowed: a relay table that kept any other key from before does not
    // pass, and requires_openai_auth must be the boolean true.
    return relay != nullptr && relay->size() == 4 && is_string(relay->get("name"), kRelayProviderId) &&
           is_string(relay->get("base_url"), relay_url) && is_string(relay->get("wire_api"), kRelayWireApi) &&
           auth != nullptr && auth->get();
  }
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

Result<std::string> relay_model_url(std::string_view base_url) {
  std::optional<Url> url = parse_url(trim_unicode_white_space(base_url));
  if (!url) return codex_failure(codex_text::kRelayUrlUnderivable);
  if ((url->scheme != "http" && url->scheme != "https") || !url->host || url->host->empty()) {
    return codex_failure(codex_text::kRelayUrlNotHttp);
  }

  std::string path = url->pathname();
  strip_trailing_slashes(path);
  if (!ends_with(path, kRelayModelPath)) path += kRelayModelPath;

  // `path` starts with "/"; its segments are already percent-encoded.
  url->path.clear();
  // Starting at 1 skips the leading "/". Empty segments are kept, so "/a//v1" is rebuilt as {"a",
  // "", "v1"}.
  size_t start = 1;
  while (true) {
    size_t slash = path.find('/', start);
    url->path.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  url->query.reset();
  url->fragment.reset();

  std::string text = url->href();
  strip_trailing_slashes(text);
  return text;
}

Result<std::string> build_auth_json(const std::optional<std::string>& current, std::string_view api_key) {
  Json auth = Json::object();
  // An absent file starts from the empty object; a present one must parse as a JSON object, or
  // nothing is built.
  if (current) {
    Result<Json> parsed = parse_json(*current);
    if (!parsed) return codex_failure(codex_text::kAuthNotJson);
    if (!parsed->is_object()) return codex_failure(codex_text::kAuthNotObject);
    auth = std::move(*parsed);
  }
  auth["OPENAI_API_KEY"] = std::string(api_key);
  // With a sign-in mode left in place the agent would try its own sign-in and
  // send relay requests without the key.
  if (auth.contains("auth_mode")) auth["auth_mode"] = "apikey";
  // These keys are removed after the key is set. OPENAI_API_KEY is not among them, so the new key
  // always stays.
  for (std::string_view key : kRemovedAuthKeys) auth.erase(std::string(key));
  return write_json_pretty(auth) + "\n";
}

Result<std::string> build_config_toml(const std::optional<std::string>& current, std::string_view relay_url) {
  // The UTF-8 check comes before parsing, so invalid bytes give their own failure; an absent file
  // edits the empty document.
  if (current && !is_valid_utf8(*current)) return codex_failure(codex_text::kConfigNotUtf8);
  Result<TomlEditor> opened = TomlEditor::open(current.value_or(std::string()));
  if (!opened) return toml_parse_error(opened.error());
  TomlEditor& editor = *opened;

  const Error unverifiable = codex_failure(codex_text::kGeneratedConfigUnverifiable);
  const std::string model = toml_basic_string(kRelayModel);
  const std::pair<std::string_view, std::string> root_values[] = {
      {"model_provider", toml_basic_string(kRelayProviderId)},
      {"model", model},
      {"review_model", model},
      {"model_reasoning_effort", toml_basic_string(kRelayReasoningEffort)},
  };
  for (const auto& [key, value] : root_values) {
    // Any key the editor cannot set ends the build with the unverifiable failure, and no partial
    // text is returned.
    if (!editor.set_root_value(key, value)) return unverifiable;
  }

  const TomlPath providers{"model_providers"};
  // Anything at model_providers that the editor does not report as a table, or nothing at all, is
  // replaced by an empty table. The relay entry then has a table to go into.
  if (editor.kind(providers) != TomlItemKind::kTable) {
    if (!editor.replace_table(providers, {})) return unverifiable;
  }
  const std::vector<TomlEntry> relay_provider = {
      {"name", toml_basic_string(kRelayProviderId)},
      {"base_url", toml_basic_string(relay_url)},
      {"wire_api", toml_basic_string(kRelayWireApi)},
      {"requires_openai_auth", "true"},
  };
  // The relay entry is replaced whole, leaving exactly the four keys that holds_relay_settings
  // counts.
  if (!editor.replace_table({"model_providers", std::string(kRelayProviderId)}, relay_provider)) {
    return unverifiable;
  }

  // The printed text must parse back with every setting in place before it is returned.
  if (!holds_relay_settings(editor.text(), relay_url)) return unverifiable;
  return editor.text();
}

Error toml_parse_error(std::string_view /*failure*/) { return codex_failure(codex_text::kConfigNotToml); }

}  // namespace velloran
