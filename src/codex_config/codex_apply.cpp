// Applying an account to Codex, with the official backup and the rollback.
#include "codex_config/codex_apply.h"

#include <future>

#include "base/json.h"
#include "base/run_aside.h"
#include "codex_config/atomic_file.h"
#include "codex_config/codex_change.h"
#include "codex_config/codex_diagnose.h"
#include "codex_config/codex_errors.h"
#include "codex_config/codex_toml.h"
#include "codex_config/early_thread_read.h"
#include "codex_config/official_backup.h"
#include "codex_config/operation_lock.h"
#include "codex_config/operation_record.h"
#include "codex_config/path_text.h"
#include "codex_config/relay_settings.h"
#include "codex_config/stale_temporaries.h"
#include "codex_config/toml_parse.h"
#include "net/unicode_trim.h"

namespace velloran {
namespace {

// What the commit writes, and for whom.
struct CommitContext {
  CodexPaths paths;
  std::string auth_bytes;
  std::string config_bytes;
  std::string api_key;
  std::string relay_url;
  std::string account_id;
  StateDbIdentity state_db;  // the database whose rows were read
};

// Writes and deletes a small file in the Codex home, so that an unwritable
// home is found before anything is changed.
Status probe_home(const CodexApp& app, const std::string& home) {
  std::string probe = join_path(home, std::string(kWriteProbePrefix) + std::to_string(app.clock.now_ns()));
  int fd = -1;
  if (app.fs.open_for_write(probe, kPrivateFileMode, &fd) != 0) return codex_failure(codex_text::kHomeNotWritable);
  int written = app.fs.write_all(fd, "probe");
  int closed = app.fs.close(fd);
  int removed = app.fs.unlink(probe);
  if (written != 0 || closed != 0 || removed != 0) return codex_failure(codex_text::kHomeNotWritable);
  return {};
}

// auth.json and config.toml as they will be written, built from the files as
// the checks read them while the early read reads the thread list.
// They serve the commit when the snapshot holds the same bytes; a failed
// build is reported only where the build would have run.
class PreparedTexts {
 public:
  PreparedTexts(std::string_view api_key, std::string_view relay_url) : api_key_(api_key), relay_url_(relay_url) {}

  void prepare(Snapshot auth, Snapshot config) {
    Result<std::string> auth_json = build_auth_json(auth, api_key_);
    auth_.emplace(Prepared{std::move(auth), std::move(auth_json)});
    Result<std::string> config_toml = build_config_toml(config, relay_url_);
    config_.emplace(Prepared{std::move(config), std::move(config_toml)});
  }

  Result<std::string> auth_json(const Snapshot& current) const {
    if (auth_ && auth_->from == current) return auth_->result;
    return build_auth_json(current, api_key_);
  }
  Result<std::string> config_toml(const Snapshot& current) const {
    if (config_ && config_->from == current) return config_->result;
    return build_config_toml(current, relay_url_);
  }

 private:
  struct Prepared {
    Snapshot from;
    Result<std::string> result;
  };
  std::string_view api_key_;
  std::string_view relay_url_;
  std::optional<Prepared> auth_;
  std::optional<Prepared> config_;
};

// The existing Codex files, the task database and any backup must be
// readable before the first change.
// `*backup_seen` tells whether a valid backup was found; `*threads` gets the
// thread rows, which serve the backup, the snapshot and the move; `*texts`
// gets the new files built from the files read here.
Status check_existing_state(const CodexApp& app, const CodexPaths& paths, EarlyThreadRead& early_rows,
                            bool* backup_seen, ThreadRead* threads, PreparedTexts* texts) {
  if (Status s = check_codex_file_links(app, paths); !s) return s;
  Snapshot auth;
  if (is_present(app.fs, paths.auth_path)) {
    std::string bytes;
    if (app.fs.read_file(paths.auth_path, &bytes) != 0) return codex_failure(codex_text::kAuthUnreadable);
    // Any JSON value passes here; building auth.json asks for an object.
    if (!parse_json(bytes)) return codex_failure(codex_text::kAuthNotJson);
    auth = std::move(bytes);
  }
  Snapshot config;
  if (is_present(app.fs, paths.config_path)) {
    std::string text;
    if (app.fs.read_file(paths.config_path, &text) != 0 || !is_valid_utf8(text)) {
      return codex_failure(codex_text::kConfigUnreadable);
    }
    if (!TomlDocument::parse(text)) return codex_failure(codex_text::kConfigNotToml);
    config = std::move(text);
  }
  Result<bool> db_exists = state_db_exists(app.fs, paths.state_db_path);
  if (!db_exists) return fail(db_exists.error());
  // The early read goes on reading the rows meanwhile.
  texts->prepare(std::move(auth), std::move(config));
  if (*db_exists) {
    Result<ThreadRead> rows = early_rows.rows_of(paths.state_db_path);
    if (!rows) return fail(rows.error());
    *threads = std::move(*rows);
  }
  if (is_present(app.fs, paths.manifest_path)) {
    Result<bool> found = official_backup_found(app.fs, paths);
    if (!found) return fail(found.error());
    *backup_seen = *found;
  }
  return {};
}

// An existing valid backup is kept as it is; none is made once. A backup
// that the checks just found must never be replaced: when it cannot be found
// again now, the manifest could not be read, and making a new one would
// record the current (relay) files as the official ones. `*made` tells
// whether this call made the backup.
Status ensure_official_backup(const CodexApp& app, const CodexPaths& paths, bool backup_seen,
                              const std::vector<ThreadProvider>& threads, bool* made) {
  Result<bool> found = official_backup_found(app.fs, paths);
  if (!found) return fail(found.error());
  if (*found) return {};
  if (backup_seen) return codex_failure(codex_text::kManifestUnreadable);
  if (Status s = create_official_backup(app, paths, threads); !s) return s;
  *made = true;
  return {};
}

// The writing steps. `*threads_changed` is set once the thread move has
// committed, so that a later failure also puts the threads back.
Result<CodexConfigReport> commit_codex_config(const CodexApp& app, const CommitContext& context,
                                              bool* threads_changed) {
  const CodexPaths& paths = context.paths;
  if (Status s = write_file_atomically(app.fs, app.clock, paths.auth_path, context.auth_bytes,
                                        ReplaceMode::kOwnerOnly); !s) {
    return fail(s.error());
  }
  if (Status s = write_file_atomically(app.fs, app.clock, paths.config_path, context.config_bytes); !s) {
    return fail(s.error());
  }
  // Only the database whose rows were read (and recorded) is moved.
  std::future<Result<uint64_t>> moved_later = run_aside([&]() -> Result<uint64_t> {
    return move_read_threads_to_relay(paths.state_db_path, context.state_db, app.state_db_busy_timeout_ms);
  });
  // The diagnosis reads only files, all written by now, so it runs while the
  // threads move; its answer counts once the move has committed.
  Result<CodexConfigReport> report = diagnose_codex_state(app, paths, context.api_key, context.relay_url);
  // Nothing parses config.toml after the diagnosis: the apply's memo lets
  // go of its tables while the threads move.
  TomlParseMemo::release_active();
  Result<uint64_t> moved = moved_later.get();
  if (!moved) return fail(moved.error());
  *threads_changed = true;
  if (!report) return fail(report.error());
  if (!report->healthy) return fail(codex_text::config_invalid(report->issues));

  if (Status s = write_own_file_atomically(app.fs, app.clock, paths.active_account_path, context.account_id,
                                           codex_text::kActiveAccountFolder);
      !s) {
    return fail(s.error());
  }
  report->current_account_id = context.account_id;
  report->repaired_sessions = *moved;
  report->restart_required = true;
  return report;
}

}  // namespace

Result<CodexConfigReport> apply_relay_config(const CodexApp& app, std::string_view account_id,
                                             std::string_view base_url, std::string_view api_key) {
  Result<CodexOperationGuard> guard = codex_operation_lock(app);
  if (!guard) return fail(guard.error());
  // This apply's memos: until it returns, every config.toml parse and every
  // backup manifest read on this thread is served from them (toml_parse.h,
  // official_backup.h). Nothing below names them but the commit, which lets
  // the parses go once the last is done; the work this apply hands to other
  // threads reads SQLite alone.
  TomlParseMemo operation_toml_parses;
  BackupManifestMemo operation_manifest_reads;
  if (trim_unicode_white_space(api_key).empty()) return codex_failure(codex_text::kCredentialMissing);
  Result<std::string> relay_url = relay_model_url(base_url);
  if (!relay_url) return fail(relay_url.error());
  // The rows take longest to read: they are read while config.toml is
  // parsed to say where the database is.
  EarlyThreadRead early_rows(app);
  Result<CodexPaths> paths = resolve_codex_paths(app);
  if (!paths) return fail(paths.error());
  remove_stale_temporaries(app.fs, *paths);

  if (create_folders(app.fs, paths->codex_home, kPrivateFolderMode) != 0) {
    return codex_failure(codex_text::kHomeNotCreatable);
  }
  if (Status s = probe_home(app, paths->codex_home); !s) return fail(s.error());
  bool backup_seen = false;
  ThreadRead threads;
  PreparedTexts texts(api_key, *relay_url);
  if (Status s = check_existing_state(app, *paths, early_rows, &backup_seen, &threads, &texts); !s) {
    return fail(s.error());
  }
  bool backup_made = false;
  if (Status s = ensure_official_backup(app, *paths, backup_seen, threads.rows, &backup_made); !s) {
    return fail(s.error());
  }

  Result<CodexSnapshot> snapshot = take_codex_snapshot(app, *paths, std::move(threads));
  if (!snapshot) return fail(snapshot.error());
  Result<std::string> auth_bytes = texts.auth_json(snapshot->auth);
  if (!auth_bytes) return fail(auth_bytes.error());
  Result<std::string> config_bytes = texts.config_toml(snapshot->config);
  if (!config_bytes) return fail(config_bytes.error());

  CommitContext context{*paths,
                        std::move(*auth_bytes),
                        std::move(*config_bytes),
                        std::string(api_key),
                        std::move(*relay_url),
                        std::string(account_id),
                        snapshot->state_db};
  Result<CodexConfigReport> report =
      run_recorded_change(app, *paths, CodexOperation::kApply, *snapshot, [&](bool* threads_changed) {
        return commit_codex_config(app, context, threads_changed);
      });
  // The move found the database busy, or no longer the one whose rows were
  // read, and the Codex files are back as they were. A backup this apply made
  // may record another database's threads and would keep them for every
  // later apply: without its manifest it counts as none, so the next apply
  // records the database it moves. Only now, so that no moment has the
  // relay's files in place and no manifest, which a new backup would take for
  // the official files.
  if (!report && backup_made && report.error() == codex_text::kDbBusy) {
    if (Status s = remove_file_if_present(app.fs, paths->manifest_path); !s) {
      return fail(codex_text::rollback_failed(report.error(), s.error()));
    }
  }
  return report;
}

Result<CodexConfigReport> apply_codex_config(const CodexApp& app, SessionStore& sessions,
                                             std::string_view account_id) {
  Result<CustomerSession> session = sessions.load_customer_session(account_id);
  if (!session) return fail(session.error());
  return apply_relay_config(app, account_id, session->base_url, session->api_key);
}

}  // namespace velloran
