// Restoring the official configuration: the Codex files and thread providers
// as the official backup recorded them, verified against its digests, and the
// applied account forgotten. A failure part-way puts everything back as it
// was just before; the backup itself always stays.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "codex_config/backup_manifest.h"
#include "codex_config/codex_app.h"
#include "codex_config/codex_paths.h"
#include "codex_config/codex_report.h"
#include "codex_config/state_db.h"

namespace velloran {

// The provider given to threads the backup does not list, when it recorded
// no official provider: Codex's built-in provider id.
inline constexpr const char* kFallbackThreadProvider = "openai";

// The restore_official_codex_config command (it takes no request): the
// restore under the Codex operation lock. Also run when the applied account's
// stored session is deleted.
Result<CodexConfigReport> restore_official_codex_config(const CodexApp& app);

// Writes the backup's files and thread providers, verifies them and removes
// codex-active-account. The caller holds the lock, has just read the thread
// rows of `state_db` (its snapshot) and rolls back on failure; the threads are
// written only while the database is still that one. `*threads_changed` tells
// the caller whether the thread change had committed.
Result<CodexConfigReport> restore_official_files(const CodexApp& app, const CodexPaths& paths,
                                                 const BackupManifest& manifest, const StateDbIdentity& state_db,
                                                 bool* threads_changed);

// One Codex file back to the baseline: the copy's bytes when it existed, else
// removed.
Status restore_backup_file(const CodexApp& app, const std::string& path, const std::string& copy_path,
                           bool existed);

// Appends at most one problem when the file at `path` is not as the baseline
// recorded it.
void verify_restored_file(FileSystem& fs, const std::string& path, bool existed,
                          const std::optional<std::string>& digest, std::vector<std::string>* problems);

}  // namespace velloran
