// Where the files of one Codex operation live, worked out afresh for every
// operation from the environment, Codex's config.toml and the application
// data folder. Nothing is created or written here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "codex_config/codex_app.h"

namespace velloran {

// The names the Codex manager owns in the application data folder. Nothing
// else may write them (the page store refuses them).
inline constexpr const char* kBackupFolderName = "codex-official-backup";
inline constexpr const char* kActiveAccountFileName = "codex-active-account";
inline constexpr const char* kOperationLockFileName = "codex-operation.lock";
inline constexpr const char* kOperationRecordFileName = "codex-operation-record";

struct CodexPaths {
  std::string codex_home;           // absolute
  std::string auth_path;            // codex_home/auth.json
  std::string config_path;          // codex_home/config.toml
  std::string state_db_path;        // the task database state_5.sqlite
  std::string backup_dir;           // <app data>/codex-official-backup
  std::string manifest_path;        // backup_dir/manifest.json
  std::string active_account_path;  // <app data>/codex-active-account
  std::string operation_record_path;  // <app data>/codex-operation-record
};

// The Codex home from CODEX_HOME, else USERPROFILE/.codex, else HOME/.codex;
// the database folder from config.toml's root `sqlite_home`, else
// CODEX_SQLITE_HOME, else the newer of the two default locations. Fails with
// the first of: the home, config.toml, the database folder, the application
// data folder.
Result<CodexPaths> resolve_codex_paths(const CodexApp& app);

// The task database's path as resolve_codex_paths most likely gives it,
// worked out without parsing config.toml: none when config.toml may name
// `sqlite_home` (it spells the name anywhere, or holds a \u or \U escape that
// could spell it in a quoted key) or cannot be read, or when the home or the
// database folder is unusable. A guess to start work early on; the resolved
// path decides.
std::optional<std::string> likely_state_db_path(const Environment& env, FileSystem& fs);

// Last modification of `path` + `suffix` (appended directly), or none when
// its metadata cannot be read. Nanoseconds from the Unix epoch.
std::optional<int64_t> file_modified_time(FileSystem& fs, const std::string& path,
                                          const std::string& suffix = "");

// The latest modification of a database file and its "-wal" and "-shm"
// companions; the epoch (0) when none exists.
int64_t state_db_last_modified(FileSystem& fs, const std::string& path);

}  // namespace velloran
