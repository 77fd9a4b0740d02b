// The mark of a Codex change in progress. Apply and restore write it durably
// before their first change and remove it after their last step, so a
// process killed in between leaves it behind: diagnosis then reports the
// change as unfinished until an apply or a restore completes over it.
#pragma once

#include "base/result.h"
#include "codex_config/codex_app.h"
#include "codex_config/codex_paths.h"

namespace velloran {

enum class CodexOperation { kApply, kRestore };

// Writes the record naming `operation` (atomic replace, flushed with its
// folder), never through a link. First removes the record and the applied
// account file when they are links, FIFOs, sockets or devices, and a record
// that is an empty folder (one that holds anything answers its own text).
// Fails with the write's text; then no Codex file was changed.
Status begin_operation_record(const CodexApp& app, const CodexPaths& paths, CodexOperation operation);

// Removes the record; a missing one is fine. Fails with the removal's text.
Status end_operation_record(const CodexApp& app, const CodexPaths& paths);

// True when an entry of any type is there (a link is not followed), and when
// its look-up fails: an unfinished change must not pass for a finished one.
bool operation_record_found(FileSystem& fs, const CodexPaths& paths);

}  // namespace velloran
