// Restoring the official configuration from the backup.
#include "codex_config/codex_restore.h"

#include "codex_config/atomic_file.h"
#include "codex_config/codex_change.h"
#include "codex_config/codex_errors.h"
#include "codex_config/early_thread_read.h"
#include "codex_config/official_backup.h"
#include "codex_config/operation_lock.h"
#include "codex_config/path_text.h"
#include "codex_config/sha256.h"
#include "codex_config/state_db.h"
#include "codex_config/stale_temporaries.h"
#include "codex_config/toml_parse.h"

namespace velloran {

// With no baseline file, the current one is removed if it is there. Otherwise the backup copy is
// read through read_own_file, bounded by kMaxCodexFileBytes, and written over `path` atomically. A
// copy that cannot be read fails with kBackupCopyMissing.
Status restore_backup_file(const CodexApp& app, const std::string& path, const std::string& copy_path,
                           bool existed) {
  if (!existed) return remove_file_if_present(app.fs, path);
  std::string bytes;
  if (app.fs.read_own_file(copy_path, kMaxCodexFileBytes, &bytes) != 0) {
    return codex_failure(codex_text::kBackupCopyMissing);
  }
  return write_file_atomically(app.fs, app.clock, path, bytes);
}

// Messages name the file by its last path component, made into valid UTF-8. A file that existed
// must read back and hash to the recorded digest; an unreadable file or a missing digest counts as
// a mismatch. A file that did not exist must still be absent.
void verify_restored_file(FileSystem& fs, const std::string& path, bool existed,
                          const std::optional<std::string>& digest, std::vector<std::string>* problems) {
  std::string name = lossy_utf8(final_component(path));
  if (existed) {
    std::string bytes;
    if (fs.read_file(path, &bytes) == 0 && digest && sha256_hex(bytes) == *digest) return;
    problems->push_back(name.append(codex_text::kNotBackToBaseline));
  } else if (is_present(fs, path)) {
    problems->push_back(name.append(codex_text::kNotInBaseline));
  }
}

Result<CodexConfigReport> restore_official_files(const CodexApp& app, const CodexPaths& paths,
                                                 const BackupManifest& manifest, const StateDbIdentity& state_db,
                                                 bool* threads_changed) {
  if (Status s = restore_backup_file(app, paths.auth_path, join_path(paths.backup_dir, "auth.json"),
                                     manifest.auth_existed);
      !s) {
    return fail(s.error());
  }
  if (Status s = restore_backup_file(app, paths.config_path, join_path(paths.backup_dir, "config.toml"),
                                     manifest.config_existed);
      !s) {
    return fail(s.error());
  }
  // Threads the backup does not list get the recorded official provider, or
  // kFallbackThreadProvider when none was recorded.
  std::string fallback = manifest.official_provider.value_or(kFallbackThreadProvider);
  // The caller's snapshot has just read and checked every row.
  if (Status s = restore_read_thread_providers(paths.state_db_path, state_db, manifest.thread_providers, fallback,
                                               app.state_db_busy_timeout_ms);
      !s) {
    return fail(s.error());
  }
  *threads_changed = true;

  std::vector<std::string> problems;
  verify_restored_file(app.fs, paths.auth_path, manifest.auth_existed, manifest.auth_sha256, &problems);
  verify_restored_file(app.fs, paths.config_path, manifest.config_existed, manifest.config_sha256, &problems);
  // Both files are checked before failing, so a single failure names every file that differs from
  // the baseline.
  if (!problems.empty()) return fail(codex_text::config_invalid(problems));

  // codex-active-account is removed only after verification passes, so it is left in place when
  // verification fails.
  if (Status s = remove_file_if_present(app.fs, paths.active_account_path); !s) return fail(s.error());

  // configured is false because the official files are back. repaired_sessions counts the thread
  // entries the backup recorded, not rows whose provider actually differed.
  CodexConfigReport report;
  report.healthy = true;
  report.configured = false;
  report.provider = manifest.official_provider;
  report.backup_available = true;
  report.repaired_sessions = manifest.thread_providers.size();
  report.restart_required = true;
  return report;
}

Result<CodexConfigReport> restore_official_codex_config(const CodexApp& app) {
  // The lock is taken first, so the parse memo, the early read and every path and file step below
  // run under it.
  Result<CodexOperationGuard> guard = codex_operation_lock(app);
  if (!guard) return fail(guard.error());
  // Serves every config.toml parse of this restore on this thread until it
  // returns (toml_parse.h); nothing below names it.
  TomlParseMemo operation_toml_parses;
  // Started before resolve_codex_paths parses config.toml, so the row read and the parse overlap.
  EarlyThreadRead early_rows(app);  // while config.toml is parsed
  Result<CodexPaths> paths = resolve_codex_paths(app);
  if (!paths) return fail(paths.error());
  remove_stale_temporaries(app.fs, *paths);
  // The early read goes on reading the thread rows while the backup is read
  // and checked; they are taken into the snapshot afterwards. A database
  // that cannot be looked up fails only after the backup's own failures.
  Result<bool> db_exists = state_db_exists(app.fs, paths->state_db_path);
  Result<std::optional<BackupManifest>> backup = read_official_backup(app.fs, *paths);
  if (!backup) return fail(backup.error());
  // A backup that reads without error but has no manifest fails with kBackupNotFound.
  if (!backup->has_value()) return codex_failure(codex_text::kBackupNotFound);
  if (Status s = check_codex_file_links(app, *paths); !s) return fail(s.error());

  // The database look-up failure is held back until here, so any backup failure above is reported
  // first.
  if (!db_exists) return fail(db_exists.error());
  ThreadRead threads;
  // When the database does not exist, the snapshot gets an empty ThreadRead. rows_of is never
  // called, and the destructor stops and waits for the read ahead.
  if (*db_exists) {
    Result<ThreadRead> rows = early_rows.rows_of(paths->state_db_path);
    if (!rows) return fail(rows.error());
    threads = std::move(*rows);
  }
  Result<CodexSnapshot> snapshot = take_codex_snapshot(app, *paths, std::move(threads));
  if (!snapshot) return fail(snapshot.error());
  // The lambda captures by reference; everything it names lives until run_recorded_change returns.
  return run_recorded_change(app, *paths, CodexOperation::kRestore, *snapshot, [&](bool* threads_changed) {
    return restore_official_files(app, *paths, **backup, snapshot->state_db, threads_changed);
  });
}

}  // namespace velloran
