// The Codex home, the task database and the program's own files.
#include "codex_config/codex_paths.h"

#include <algorithm>
#include <utility>

#include "codex_config/codex_errors.h"
#include "codex_config/codex_toml.h"
#include "codex_config/path_text.h"

namespace velloran {
namespace {

constexpr const char* kStateDbName = "state_5.sqlite";

Result<std::string> codex_home(const Environment& env) {
  // The first variable that is set decides, even when its value is unusable.
  std::string home;
  if (auto value = env.get("CODEX_HOME")) {
    home = *value;
  } else if (auto profile = env.get("USERPROFILE")) {
    home = join_path(*profile, ".codex");
  } else if (auto user_home = env.get("HOME")) {
    home = join_path(*user_home, ".codex");
  } else {
    return codex_failure(codex_text::kHomeUndetermined);
  }
  if (!is_absolute_path(home)) return codex_failure(codex_text::kHomeNotAbsolute);
  return home;
}

// config.toml's root string `sqlite_home`, none when the file or the key is
// missing or the key is not a string.
Result<std::optional<std::string>> configured_sqlite_home(FileSystem& fs, const std::string& config_path) {
  // A config.toml that may be there but cannot be looked up is not taken for
  // a missing one: its sqlite_home would be passed over for another database.
  switch (look_up(fs, config_path)) {
    case Presence::kAbsent: return std::optional<std::string>();
    case Presence::kUnknown: return codex_failure(codex_text::kConfigUnreadable);
    case Presence::kPresent: break;
  }
  std::string text;
  if (fs.read_file(config_path, &text) != 0 || !is_valid_utf8(text)) {
    return codex_failure(codex_text::kConfigUnreadable);
  }
  std::optional<TomlDocument> document = TomlDocument::parse(text);
  if (!document) return codex_failure(codex_text::kConfigNotToml);
  return document->root_string("sqlite_home");
}

// Whether config.toml's text may hold the key `sqlite_home`: it spells the
// name, or holds a \u or \U escape, which can spell it in a quoted key.
bool may_name_sqlite_home(std::string_view text) {
  return text.find("sqlite_home") != std::string_view::npos || text.find("\\u") != std::string_view::npos ||
         text.find("\\U") != std::string_view::npos;
}

std::string default_state_db(FileSystem& fs, const std::string& home) {
  std::string a = join_path(home, kStateDbName);
  std::string b = join_path(join_path(home, "sqlite"), kStateDbName);
  bool a_present = is_present(fs, a);
  bool b_present = is_present(fs, b);
  if (b_present && !a_present) return b;
  if (a_present && b_present && state_db_last_modified(fs, a) < state_db_last_modified(fs, b)) return b;
  return a;
}

// The database in `folder` (config.toml's sqlite_home or CODEX_SQLITE_HOME)
// when one is named, else the newer of the two default places in `home`.
Result<std::string> state_db_in(const std::optional<std::string>& folder, FileSystem& fs,
                                const std::string& home) {
  if (!folder) return default_state_db(fs, home);
  if (!is_absolute_path(*folder)) return codex_failure(codex_text::kSqliteHomeNotAbsolute);
  return join_path(*folder, kStateDbName);
}

}  // namespace

std::optional<std::string> likely_state_db_path(const Environment& env, FileSystem& fs) {
  Result<std::string> home = codex_home(env);
  if (!home) return std::nullopt;
  std::string config_path = join_path(*home, "config.toml");
  std::string text;
  switch (look_up(fs, config_path)) {
    case Presence::kAbsent: break;
    case Presence::kUnknown: return std::nullopt;
    case Presence::kPresent:
      if (fs.read_file(config_path, &text) != 0) return std::nullopt;
      if (may_name_sqlite_home(text)) return std::nullopt;
      break;
  }
  Result<std::string> db_path = state_db_in(env.get("CODEX_SQLITE_HOME"), fs, *home);
  if (!db_path) return std::nullopt;
  return std::move(*db_path);
}

std::optional<int64_t> file_modified_time(FileSystem& fs, const std::string& path, const std::string& suffix) {
  FileInfo info;
  if (fs.stat(path + suffix, &info) != 0) return std::nullopt;
  return info.modified_ns;
}

int64_t state_db_last_modified(FileSystem& fs, const std::string& path) {
  std::optional<int64_t> latest;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    if (std::optional<int64_t> time = file_modified_time(fs, path, suffix)) {
      latest = latest ? std::max(*latest, *time) : *time;
    }
  }
  return latest.value_or(0);
}

Result<CodexPaths> resolve_codex_paths(const CodexApp& app) {
  Result<std::string> home = codex_home(app.env);
  if (!home) return fail(home.error());

  CodexPaths paths;
  paths.codex_home = *home;
  paths.auth_path = join_path(paths.codex_home, "auth.json");
  paths.config_path = join_path(paths.codex_home, "config.toml");

  Result<std::optional<std::string>> sqlite_home = configured_sqlite_home(app.fs, paths.config_path);
  if (!sqlite_home) return fail(sqlite_home.error());
  Result<std::string> db_path =
      state_db_in(*sqlite_home ? *sqlite_home : app.env.get("CODEX_SQLITE_HOME"), app.fs, paths.codex_home);
  if (!db_path) return fail(db_path.error());
  paths.state_db_path = std::move(*db_path);

  std::optional<std::string> app_data = app.application_data_folder ? app.application_data_folder()
                                                                    : std::nullopt;
  if (!app_data || app_data->empty()) return codex_failure(codex_text::kAppDataUndetermined);
  paths.backup_dir = join_path(*app_data, kBackupFolderName);
  paths.manifest_path = join_path(paths.backup_dir, "manifest.json");
  paths.active_account_path = join_path(*app_data, kActiveAccountFileName);
  paths.operation_record_path = join_path(*app_data, kOperationRecordFileName);
  return paths;
}

}  // namespace velloran
