// Creating and verifying the official backup.
#include "codex_config/official_backup.h"

#include "codex_config/codex_errors.h"
#include "codex_config/codex_toml.h"
#include "codex_config/path_text.h"
#include "codex_config/sha256.h"

namespace velloran {
namespace {

std::string backup_copy(const CodexPaths& paths, const char* name) { return join_path(paths.backup_dir, name); }

std::optional<std::string> digest_of(const Snapshot& snapshot) {
  if (!snapshot) return std::nullopt;
  return sha256_hex(*snapshot);
}

thread_local BackupManifestMemo* t_manifest_memo = nullptr;

// The backup folder must be a folder itself, not a link to one.
Status check_backup_folder(FileSystem& fs, const CodexPaths& paths) {
  FileInfo info;
  switch (look_up_entry(fs, paths.backup_dir, &info)) {
    case Presence::kAbsent:
    case Presence::kUnknown: return codex_failure(codex_text::kManifestUnreadable);
    case Presence::kPresent: break;
  }
  if (!info.is_directory) return codex_failure(codex_text::kBackupEntryInvalid);
  return {};
}

}  // namespace

BackupManifestMemo::BackupManifestMemo() : outer_(t_manifest_memo) { t_manifest_memo = this; }
BackupManifestMemo::~BackupManifestMemo() { t_manifest_memo = outer_; }
BackupManifestMemo* BackupManifestMemo::active() { return t_manifest_memo; }

const BackupManifest& BackupManifestMemo::keep(std::string text, BackupManifest manifest) {
  text_ = std::move(text);
  threads_kept_ = true;
  return manifest_.emplace(std::move(manifest));
}

void BackupManifestMemo::keep_without_threads(std::string text, BackupManifest manifest) {
  text_ = std::move(text);
  threads_kept_ = false;
  manifest_.emplace(std::move(manifest)).thread_providers.clear();
}

Result<const BackupManifest*> BackupManifestMemo::find(FileSystem& fs, const std::string& path,
                                                       bool threads_needed) const {
  if (!manifest_ || (threads_needed && !threads_kept_)) return static_cast<const BackupManifest*>(nullptr);
  bool same = false;
  if (fs.compare_file(path, text_, &same) != 0) return fail("unreadable");
  return same ? &*manifest_ : nullptr;
}

Status verify_backup_file(FileSystem& fs, const std::string& path, bool existed,
                          const std::optional<std::string>& digest) {
  if (!existed) return {};
  std::string bytes;
  if (int error = fs.read_own_file(path, kMaxCodexFileBytes, &bytes); error != 0) {
    if (is_wrong_type_error(error)) return codex_failure(codex_text::kBackupEntryInvalid);
    // Copies are made of files read under the same bound: a larger one is
    // not the copy that was made.
    if (error == EFBIG) return codex_failure(codex_text::kBackupDigestMismatch);
    return codex_failure(codex_text::kBackupCopyMissing);
  }
  std::string actual = sha256_hex(bytes);
  if (!digest || actual.empty() || *digest != actual) return codex_failure(codex_text::kBackupDigestMismatch);
  return {};
}

namespace {

// The manifest after every check of read_official_backup, or null when there
// is none: the memo's when the file holds the text it keeps (with the thread
// list when `threads_needed`), else the one decoded now (which the memo keeps
// from then on, or `*decoded` holds).
Result<const BackupManifest*> checked_manifest(FileSystem& fs, const CodexPaths& paths, bool threads_needed,
                                               std::optional<BackupManifest>* decoded) {
  // Only a manifest that is not there means "no backup": taking a failed
  // look-up for that would let the next apply make a new backup over the
  // official one.
  // Links are never followed in the backup: neither the manifest nor the
  // folder may be one.
  FileInfo info;
  switch (look_up_entry(fs, paths.manifest_path, &info)) {
    case Presence::kAbsent: return static_cast<const BackupManifest*>(nullptr);
    case Presence::kUnknown: return codex_failure(codex_text::kManifestUnreadable);
    case Presence::kPresent: break;
  }
  if (!info.is_regular) return codex_failure(codex_text::kBackupEntryInvalid);
  if (Status s = check_backup_folder(fs, paths); !s) return fail(s.error());
  // A manifest that holds the text this operation wrote or decoded last is
  // not decoded again.
  BackupManifestMemo* memo = BackupManifestMemo::active();
  const BackupManifest* manifest = nullptr;
  if (memo != nullptr) {
    Result<const BackupManifest*> kept = memo->find(fs, paths.manifest_path, threads_needed);
    if (!kept) return codex_failure(codex_text::kManifestUnreadable);
    manifest = *kept;
  }
  if (manifest == nullptr) {
    std::string bytes;
    if (int error = fs.read_own_file(paths.manifest_path, kMaxManifestBytes, &bytes); error != 0) {
      return codex_failure(is_wrong_type_error(error) ? codex_text::kBackupEntryInvalid : codex_text::kManifestUnreadable);
    }
    Result<BackupManifest> parsed = parse_backup_manifest(bytes);
    if (!parsed) return codex_failure(codex_text::kManifestDamaged);
    if (memo != nullptr) {
      manifest = &memo->keep(std::move(bytes), std::move(*parsed));
    } else {
      manifest = &decoded->emplace(std::move(*parsed));
    }
  }
  if (manifest->version != kBackupManifestVersion ||
      !same_path(manifest->codex_home, lossy_utf8(paths.codex_home))) {
    return codex_failure(codex_text::kBackupMismatch);
  }
  if (Status s = verify_backup_file(fs, backup_copy(paths, "auth.json"), manifest->auth_existed,
                                    manifest->auth_sha256);
      !s) {
    return fail(s.error());
  }
  if (Status s = verify_backup_file(fs, backup_copy(paths, "config.toml"), manifest->config_existed,
                                    manifest->config_sha256);
      !s) {
    return fail(s.error());
  }
  return manifest;
}

}  // namespace

Result<std::optional<BackupManifest>> read_official_backup(FileSystem& fs, const CodexPaths& paths) {
  std::optional<BackupManifest> decoded;
  Result<const BackupManifest*> manifest = checked_manifest(fs, paths, /*threads_needed=*/true, &decoded);
  if (!manifest) return fail(manifest.error());
  if (*manifest == nullptr) return std::optional<BackupManifest>();
  if (decoded && *manifest == &*decoded) return decoded;
  return std::optional<BackupManifest>(**manifest);
}

Result<bool> official_backup_found(FileSystem& fs, const CodexPaths& paths) {
  std::optional<BackupManifest> decoded;
  Result<const BackupManifest*> manifest = checked_manifest(fs, paths, /*threads_needed=*/false, &decoded);
  if (!manifest) return fail(manifest.error());
  return *manifest != nullptr;
}

Result<std::optional<std::string>> read_official_provider(const Snapshot& config_bytes) {
  if (!config_bytes) return std::optional<std::string>();
  if (!is_valid_utf8(*config_bytes)) return codex_failure(codex_text::kConfigNotUtf8);
  std::optional<TomlDocument> document = TomlDocument::parse(*config_bytes);
  if (!document) return codex_failure(codex_text::kConfigNotToml);
  return document->root_string("model_provider");
}

Status create_official_backup(const CodexApp& app, const CodexPaths& paths) {
  Result<std::vector<ThreadProvider>> threads =
      read_thread_providers(app.fs, paths.state_db_path, app.state_db_busy_timeout_ms);
  if (!threads) return fail(threads.error());
  return create_official_backup(app, paths, *threads);
}

Status create_official_backup(const CodexApp& app, const CodexPaths& paths,
                              const std::vector<ThreadProvider>& threads) {
  if (create_folders(app.fs, paths.backup_dir, kPrivateFolderMode) != 0) {
    return codex_failure(codex_text::kBackupDirNotCreatable);
  }
  if (Status s = check_backup_folder(app.fs, paths); !s) return s;
  Result<Snapshot> auth = read_optional_file(app.fs, paths.auth_path);
  if (!auth) return fail(auth.error());
  Result<Snapshot> config = read_optional_file(app.fs, paths.config_path);
  if (!config) return fail(config.error());

  // A file that did not exist gets no copy; an older copy of it stays as it is.
  if (*auth) {
    if (Status s = write_own_file_atomically(app.fs, app.clock, backup_copy(paths, "auth.json"), **auth,
                                             codex_text::kBackupEntryInvalid);
        !s) {
      return s;
    }
  }
  if (*config) {
    if (Status s = write_own_file_atomically(app.fs, app.clock, backup_copy(paths, "config.toml"), **config,
                                             codex_text::kBackupEntryInvalid);
        !s) {
      return s;
    }
  }

  BackupManifest manifest;
  manifest.version = kBackupManifestVersion;
  manifest.codex_home = lossy_utf8(paths.codex_home);
  manifest.auth_existed = auth->has_value();
  manifest.config_existed = config->has_value();
  manifest.auth_sha256 = digest_of(*auth);
  manifest.config_sha256 = digest_of(*config);
  Result<std::optional<std::string>> provider = read_official_provider(*config);
  if (!provider) return fail(provider.error());
  manifest.official_provider = std::move(*provider);

  // The list is written from the caller's rows, not copied into the manifest.
  std::string text = serialize_backup_manifest(manifest, threads);
  if (Status s = write_own_file_atomically(app.fs, app.clock, paths.manifest_path, text,
                                           codex_text::kBackupEntryInvalid);
      !s) {
    return s;
  }
  // What was just written decodes to `manifest` with `threads`; the read
  // below still checks that the file holds exactly this text and that both
  // copies check out.
  if (BackupManifestMemo* memo = BackupManifestMemo::active()) {
    memo->keep_without_threads(std::move(text), std::move(manifest));
  }

  Result<bool> written = official_backup_found(app.fs, paths);
  if (!written) return fail(written.error());
  if (!*written) return codex_failure(codex_text::kBackupUnverified);
  return {};
}

}  // namespace velloran
