// Writing, removing and finding the operation record.
#include "codex_config/operation_record.h"

#include "codex_config/atomic_file.h"
#include "codex_config/codex_errors.h"

namespace velloran {

Status begin_operation_record(const CodexApp& app, const CodexPaths& paths, CodexOperation operation) {
  // Entries of ours that are not regular files hold nothing of ours: they go
  // before the first change, so that a link there is never written through
  // and the record never stays for good. A folder at the applied account is
  // left alone: the step that writes or removes that file answers for it.
  if (Status s = clear_odd_entry(app.fs, paths.operation_record_path, codex_text::kOperationRecordInvalid,
                                 EmptyFolder::kRemove);
      !s) {
    return s;
  }
  if (Status s = clear_odd_entry(app.fs, paths.active_account_path, codex_text::kActiveAccountFolder,
                                 EmptyFolder::kLeave);
      !s) {
    return s;
  }
  const char* text = operation == CodexOperation::kApply ? "apply\n" : "restore\n";
  return write_own_file_atomically(app.fs, app.clock, paths.operation_record_path, text,
                                   codex_text::kOperationRecordInvalid);
}

Status end_operation_record(const CodexApp& app, const CodexPaths& paths) {
  return remove_file_if_present(app.fs, paths.operation_record_path);
}

bool operation_record_found(FileSystem& fs, const CodexPaths& paths) {
  // The entry itself: a link there, even to nothing, is a record.
  FileInfo info;
  return look_up_entry(fs, paths.operation_record_path, &info) != Presence::kAbsent;
}

}  // namespace velloran
