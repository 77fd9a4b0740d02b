// The manifest of the official backup (manifest.json) and its exact file form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "codex_config/state_db.h"

namespace velloran {

inline constexpr uint8_t kBackupManifestVersion = 1;

// The largest manifest read: about 100 bytes a thread, so room for more than
// a million threads.
inline constexpr size_t kMaxManifestBytes = size_t{128} << 20;

struct BackupManifest {
  uint8_t version = kBackupManifestVersion;
  std::string codex_home;  // the Codex home as UTF-8 text
  bool auth_existed = false;
  bool config_existed = false;
  std::optional<std::string> auth_sha256;
  std::optional<std::string> config_sha256;
  std::optional<std::string> official_provider;
  std::vector<ThreadProvider> thread_providers;
};

// Two-space indented JSON, keys in field order, absent values as null, an
// empty list as "[]", ending with "}" and no line feed.
std::string serialize_backup_manifest(const BackupManifest& manifest);
// The same with `thread_providers` in place of the manifest's own list.
std::string serialize_backup_manifest(const BackupManifest& manifest,
                                      const std::vector<ThreadProvider>& thread_providers);

// Reads the object form (exact keys, unknown keys ignored, a repeated key
// fails) or the array form of the eight fields in order; a thread likewise as
// an object or a pair. Only white space may follow. Callers replace the
// error text with their own.
Result<BackupManifest> parse_backup_manifest(std::string_view bytes);

}  // namespace velloran
