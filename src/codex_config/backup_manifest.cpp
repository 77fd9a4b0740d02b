// manifest.json: writer and strict reader.
#include "codex_config/backup_manifest.h"

#include <array>

#include "base/json.h"
#include "codex_config/path_text.h"

namespace velloran {
namespace {

// The positions here fix both the order of the array form and the indices parse_backup_manifest
// reads: f[0] is version and f[7] is threadProviders. Reordering these keys changes both.
constexpr std::array<const char*, 8> kManifestKeys = {
    "version",      "codexHome",    "authExisted",      "configExisted",
    "authSha256",   "configSha256", "officialProvider", "threadProviders"};
constexpr std::array<const char*, 2> kThreadKeys = {"id", "provider"};

// The fields of a record given as an object (by key) or as an array (by
// position, exactly one element per field); null for a missing key.
template <size_t N>
Result<std::array<const Json*, N>> record_fields(const Json& value, const std::array<const char*, N>& keys) {
  // Value-initialised, so every pointer starts null until a key or element fills it.
  std::array<const Json*, N> fields{};
  if (value.is_object()) {
    for (size_t i = 0; i < N; ++i) {
      auto it = value.find(keys[i]);
      // A missing key stays null for the required_ and optional_ readers to judge. Keys not listed
      // are never looked at, so they are ignored.
      fields[i] = it == value.end() ? nullptr : &*it;
    }
    return fields;
  }
  // The array form must have exactly N elements. For example, ["abc", null] gives id "abc" and no
  // provider, while a three-element array fails.
  if (value.is_array() && value.size() == N) {
    for (size_t i = 0; i < N; ++i) fields[i] = &value[i];
    return fields;
  }
  return fail("not a record of the expected fields");
}

Result<std::string> required_text(const Json* field) {
  // A missing key and a value of the wrong type fail alike.
  if (field == nullptr || !field->is_string()) return fail("a required text is missing");
  return field->get<std::string>();
}

Result<bool> required_bool(const Json* field) {
  if (field == nullptr || !field->is_boolean()) return fail("a required boolean is missing");
  return field->get<bool>();
}

Result<std::optional<std::string>> optional_text_field(const Json* field) {
  // A missing key and an explicit null both read as an absent text.
  if (field == nullptr || field->is_null()) return std::optional<std::string>();
  if (!field->is_string()) return fail("an optional text holds another type");
  return std::optional<std::string>(field->get<std::string>());
}

Result<ThreadProvider> parse_thread(const Json& value) {
  Result<std::array<const Json*, 2>> fields = record_fields(value, kThreadKeys);
  if (!fields) return fail(fields.error());
  Result<std::string> id = required_text((*fields)[0]);
  if (!id) return fail(id.error());
  Result<std::optional<std::string>> provider = optional_text_field((*fields)[1]);
  if (!provider) return fail(provider.error());
  return ThreadProvider{std::move(*id), std::move(*provider)};
}

// Appends `text` as a JSON string, any invalid UTF-8 in it replaced.
void append_text(std::string& out, std::string_view text) {
  // Invalid sequences are replaced through lossy_utf8 before escaping, so no raw invalid bytes
  // reach the output.
  if (is_valid_utf8(text)) {
    append_json_string(out, text);
  } else {
    append_json_string(out, lossy_utf8(text));
  }
}

}  // namespace

std::string serialize_backup_manifest(const BackupManifest& manifest) {
  return serialize_backup_manifest(manifest, manifest.thread_providers);
}

std::string serialize_backup_manifest(const BackupManifest& manifest,
                                      const std::vector<ThreadProvider>& thread_providers) {
  // Written directly in the two-space indented form: a manifest lists every
  // thread, and a JSON tree of them would cost more than the text.
  std::string out;
  // This is only a size hint: 256 bytes for the fixed members plus 96 per thread, so 10 threads
  // reserve 1216 bytes. The string still grows past it when needed.
  out.reserve(256 + thread_providers.size() * 96);
  auto text_or_null = [&out](const std::optional<std::string>& text) {
    if (text) {
      append_text(out, *text);
    } else {
      out += "null";
    }
  };
  out += "{\n  \"version\": ";
  out += std::to_string(manifest.version);
  out += ",\n  \"codexHome\": ";
  append_text(out, manifest.codex_home);
  out += ",\n  \"authExisted\": ";
  out += manifest.auth_existed ? "true" : "false";
  out += ",\n  \"configExisted\": ";
  out += manifest.config_existed ? "true" : "false";
  out += ",\n  \"authSha256\": ";
  text_or_null(manifest.auth_sha256);
  out += ",\n  \"configSha256\": ";
  text_or_null(manifest.config_sha256);
  out += ",\n  \"officialProvider\": ";
  text_or_null(manifest.official_provider);
  out += ",\n  \"threadProviders\": ";
  // An empty list is written as "[]" on the key's line, not as brackets on separate lines.
  if (thread_providers.empty()) {
    out += "[]";
  } else {
    out += '[';
    bool first = true;
    for (const ThreadProvider& thread : thread_providers) {
      // Only the first element has no leading comma. Each thread opens on its own line at four
      // spaces, with its members at six.
      out += first ? "\n    {\n      \"id\": " : ",\n    {\n      \"id\": ";
      first = false;
      append_text(out, thread.id);
      out += ",\n      \"provider\": ";
      text_or_null(thread.provider);
      out += "\n    }";
    }
    out += "\n  ]";
  }
  out += "\n}";
  return out;
}

Result<BackupManifest> parse_backup_manifest(std::string_view bytes) {
  Result<Json> parsed = parse_json_unique_keys(bytes);
  if (!parsed) return fail(parsed.error());
  Result<std::array<const Json*, 8>> fields = record_fields(*parsed, kManifestKeys);
  if (!fields) return fail(fields.error());
  const auto& f = *fields;

  BackupManifest manifest;
  // Version must be present and read by as_uint64 as no more than 255, so the narrowing cast below
  // never truncates; 256 fails instead of wrapping to 0.
  std::optional<uint64_t> version = f[0] == nullptr ? std::nullopt : as_uint64(*f[0]);
  if (!version || *version > 255) return fail("version is not an integer from 0 to 255");
  manifest.version = static_cast<uint8_t>(*version);

  Result<std::string> home = required_text(f[1]);
  if (!home) return fail(home.error());
  manifest.codex_home = std::move(*home);
  Result<bool> auth_existed = required_bool(f[2]);
  if (!auth_existed) return fail(auth_existed.error());
  manifest.auth_existed = *auth_existed;
  Result<bool> config_existed = required_bool(f[3]);
  if (!config_existed) return fail(config_existed.error());
  manifest.config_existed = *config_existed;
  // These pointers follow the key order, so f[4 + i] fills auth_sha256, config_sha256 and
  // official_provider in turn.
  std::optional<std::string>* optional_fields[] = {&manifest.auth_sha256, &manifest.config_sha256,
                                                   &manifest.official_provider};
  for (size_t i = 0; i < 3; ++i) {
    Result<std::optional<std::string>> text = optional_text_field(f[4 + i]);
    if (!text) return fail(text.error());
    *optional_fields[i] = std::move(*text);
  }
  // threadProviders is required: a missing key or a non-list fails, but an empty list is accepted.
  if (f[7] == nullptr || !f[7]->is_array()) return fail("threadProviders is not a list");
  manifest.thread_providers.reserve(f[7]->size());
  // The first malformed thread fails the whole manifest; no partial list is returned.
  for (const Json& element : *f[7]) {
    Result<ThreadProvider> thread = parse_thread(element);
    if (!thread) return fail(thread.error());
    manifest.thread_providers.push_back(std::move(*thread));
  }
  return manifest;
}

}  // namespace velloran
