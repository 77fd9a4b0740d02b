// The official backup: byte copies of Codex's auth.json and config.toml as
// the first apply found them, with a manifest of their SHA-256 digests, the
// provider config.toml named and every thread's provider.
//
// It is made once and never rewritten; every use verifies it first. It lives
// in the application data folder, owner-only (folder 0700, files 0600),
// because the auth.json copy may hold Codex's own sign-in tokens. No link is
// followed in it: a folder, manifest or copy that is a link, or not a regular
// file (folder), fails with codex_text::kBackupEntryInvalid.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "codex_config/atomic_file.h"
#include "codex_config/backup_manifest.h"
#include "codex_config/codex_app.h"
#include "codex_config/codex_paths.h"

namespace velloran {

// None when manifest.json is absent (a failed look-up of it is the unreadable
// manifest text, never none, and so is a manifest above kMaxManifestBytes);
// else the manifest, once it decodes, has
// version 1, names the current Codex home and both recorded copies check out.
// Fails with the first codex_text backup text met.
Result<std::optional<BackupManifest>> read_official_backup(FileSystem& fs, const CodexPaths& paths);

// Whether a backup is there, after the same checks and with the same failures
// as read_official_backup, without handing out a copy of the manifest (whose
// thread list may run to 100,000 entries).
Result<bool> official_backup_found(FileSystem& fs, const CodexPaths& paths);

// Keeps the last manifest that was written or decoded on this thread while it
// lives (one Codex operation), with its exact text: reading that same text
// again takes the kept manifest in place of decoding it once more. Every
// other check of read_official_backup still runs. Memos nest. A manifest just
// written is kept without its thread list, which its writer holds anyway: it
// serves official_backup_found, while read_official_backup decodes the file.
//
// Like TomlParseMemo, the apply makes one at its start and names it nowhere
// else: the backup functions find it through a pointer kept per thread, so it
// serves only the thread that made it, and a manifest read on another thread
// would be decoded anew, unseen. The backup is read only on the calling thread.
class BackupManifestMemo {
 public:
  BackupManifestMemo();
  ~BackupManifestMemo();
  BackupManifestMemo(const BackupManifestMemo&) = delete;
  BackupManifestMemo& operator=(const BackupManifestMemo&) = delete;

  // The active memo of this thread, or null.
  static BackupManifestMemo* active();

  // Keeps `manifest` as the decoding of `text`; gives the kept manifest.
  const BackupManifest& keep(std::string text, BackupManifest manifest);
  // Keeps `manifest`, whose thread list is left empty, for `text`, which
  // lists the threads.
  void keep_without_threads(std::string text, BackupManifest manifest);
  // The kept manifest when the file at `path` holds exactly its text (and the
  // manifest has its thread list, when `threads_needed`), else null; fails
  // when the file cannot be read.
  Result<const BackupManifest*> find(FileSystem& fs, const std::string& path, bool threads_needed) const;

 private:
  std::string text_;
  std::optional<BackupManifest> manifest_;
  bool threads_kept_ = false;
  BackupManifestMemo* outer_;
};

// Succeeds without reading when `existed` is false; else the copy at `path`
// must be a regular file (no link), no larger than kMaxCodexFileBytes, and
// have exactly `digest`.
Status verify_backup_file(FileSystem& fs, const std::string& path, bool existed,
                          const std::optional<std::string>& digest);

// Copies the present Codex files, writes the manifest, then reads the backup
// back. Nothing written is removed when a later step fails: copies without a
// manifest count as no backup.
Status create_official_backup(const CodexApp& app, const CodexPaths& paths);

// The same with the thread list the caller has just read from the database.
Status create_official_backup(const CodexApp& app, const CodexPaths& paths,
                              const std::vector<ThreadProvider>& threads);

// config.toml's root string `model_provider`; none for absent bytes, a
// missing key or another type.
Result<std::optional<std::string>> read_official_provider(const Snapshot& config_bytes);

}  // namespace velloran
