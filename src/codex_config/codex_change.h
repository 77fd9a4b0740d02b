// A change to the Codex files and thread providers that can be put back: the
// snapshot taken just before it, the rollback to that snapshot, and the
// operation record kept while the change runs. Apply and restore both change
// Codex this way.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "codex_config/atomic_file.h"
#include "codex_config/codex_app.h"
#include "codex_config/codex_paths.h"
#include "codex_config/codex_report.h"
#include "codex_config/operation_record.h"
#include "codex_config/state_db.h"

namespace velloran {

// The Codex files and thread providers just before a change, so that a failed
// change can be put back.
struct CodexSnapshot {
  Snapshot auth;
  Snapshot config;
  std::vector<ThreadProvider> threads;
  StateDbIdentity state_db;  // the database the threads were read from
};

// auth.json and config.toml must be writable through any links they are:
// a link to nothing or a link loop fails with the replace-failed text.
Status check_codex_file_links(const CodexApp& app, const CodexPaths& paths);

// auth.json, then config.toml, with the thread rows the caller has just read
// from the database; the first failure.
Result<CodexSnapshot> take_codex_snapshot(const CodexApp& app, const CodexPaths& paths, ThreadRead threads);

// Puts the snapshot back after `failure`: auth.json, then config.toml, then
// (only when `threads_changed`, i.e. a thread change had committed) the
// thread providers, each only when the one before succeeded and only on the
// database the snapshot read. The answer is
// `failure` itself, or the rollback-failed text naming both failures.
Error roll_back_codex_change(const CodexApp& app, const CodexPaths& paths, const CodexSnapshot& snapshot,
                             std::string failure, bool threads_changed);

// The writing steps of an apply or a restore; sets `*threads_changed` once a
// thread change has committed.
using RecordedChange = std::function<Result<CodexConfigReport>(bool* threads_changed)>;

// Runs `change` between writing the operation record and removing it: the
// record is written first (its failure changes nothing), and removed after
// success or a clean rollback to `snapshot` (unless one was there before,
// which the rollback's state still needs). A failed rollback keeps it.
Result<CodexConfigReport> run_recorded_change(const CodexApp& app, const CodexPaths& paths,
                                              CodexOperation operation, const CodexSnapshot& snapshot,
                                              const RecordedChange& change);

}  // namespace velloran
