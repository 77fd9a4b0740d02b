// Writing, removing and finding the operation record.
#include "codex_config/operation_record.h"

#include "codex_config/atomic_file.h"

namespace velloran {

Status begin_operation_record(const CodexApp& app, const CodexPaths& paths, CodexOperation operation) {
  const char* text = operation == CodexOperation::kApply ? "apply\n" : "restore\n";
  return write_file_atomically(app.fs, app.clock, paths.operation_record_path, text, ReplaceMode::kOwnerOnly);
}

Status end_operation_record(const CodexApp& app, const CodexPaths& paths) {
  return remove_file_if_present(app.fs, paths.operation_record_path);
}

bool operation_record_found(FileSystem& fs, const CodexPaths& paths) {
  return look_up(fs, paths.operation_record_path) != Presence::kAbsent;
}

}  // namespace velloran
