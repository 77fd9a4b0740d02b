// The snapshot, the rollback and the recorded change.
#include "codex_config/codex_change.h"

#include <optional>
#include <utility>

#include "codex_config/codex_errors.h"

namespace velloran {

Status check_codex_file_links(const CodexApp& app, const CodexPaths& paths) {
  for (const std::string& path : {paths.auth_path, paths.config_path}) {
    Result<std::string> target = write_target(app.fs, path);
    if (!target) return fail(target.error());
  }
  return {};
}

Result<CodexConfigReport> run_recorded_change(const CodexApp& app, const CodexPaths& paths,
                                              CodexOperation operation, const CodexSnapshot& snapshot,
                                              const RecordedChange& change) {
  // A record already there marks an earlier change that did not finish; a
  // rollback to this snapshot leaves that unfinished state, so the record
  // stays then.
  bool unfinished_before = operation_record_found(app.fs, paths);
  if (Status s = begin_operation_record(app, paths, operation); !s) return fail(s.error());
  bool threads_changed = false;
  Result<CodexConfigReport> report = change(&threads_changed);
  if (report) {
    // The change is complete; a record that cannot be removed only makes
    // diagnosis ask for one more apply or restore.
    (void)end_operation_record(app, paths);
    return report;
  }
  std::string failure = report.error();
  Error answer = roll_back_codex_change(app, paths, snapshot, failure, threads_changed);
  if (answer.text == failure && !unfinished_before) (void)end_operation_record(app, paths);
  return answer;
}

Result<CodexSnapshot> take_codex_snapshot(const CodexApp& app, const CodexPaths& paths, ThreadRead threads) {
  CodexSnapshot snapshot;
  Result<Snapshot> auth = read_optional_file(app.fs, paths.auth_path);
  if (!auth) return fail(auth.error());
  snapshot.auth = std::move(*auth);
  Result<Snapshot> config = read_optional_file(app.fs, paths.config_path);
  if (!config) return fail(config.error());
  snapshot.config = std::move(*config);
  snapshot.threads = std::move(threads.rows);
  snapshot.state_db = std::move(threads.identity);
  return snapshot;
}

Error roll_back_codex_change(const CodexApp& app, const CodexPaths& paths, const CodexSnapshot& snapshot,
                             std::string failure, bool threads_changed) {
  Status rolled_back = restore_previous_file(app.fs, app.clock, paths.auth_path, snapshot.auth);
  if (rolled_back) rolled_back = restore_previous_file(app.fs, app.clock, paths.config_path, snapshot.config);
  // A thread change that never committed was already undone by SQLite;
  // touching the database again would only wait on the same busy lock.
  if (rolled_back && threads_changed) {
    rolled_back = restore_read_thread_providers(paths.state_db_path, snapshot.state_db, snapshot.threads,
                                                std::nullopt, app.state_db_busy_timeout_ms);
  }
  if (!rolled_back) return fail(codex_text::rollback_failed(failure, rolled_back.error()));
  return fail(std::move(failure));
}

}  // namespace velloran
