// Atomic whole-file replace with read-back verification.
#include "codex_config/atomic_file.h"

#include <cerrno>

#include "codex_config/codex_errors.h"
#include "codex_config/path_text.h"

namespace velloran {

int create_folders(FileSystem& fs, const std::string& folder, mode_t mode) {
  if (folder.empty()) return 0;  // the current folder
  FileInfo info;
  if (fs.stat(folder, &info) == 0) return info.is_directory ? 0 : ENOTDIR;
  if (std::optional<std::string> parent = parent_folder(folder); parent && *parent != folder) {
    if (int error = create_folders(fs, *parent, mode); error != 0) return error;
  }
  int error = fs.make_directory(folder, mode);
  if (error == EEXIST && fs.stat(folder, &info) == 0 && info.is_directory) return 0;
  return error;
}

Result<std::string> write_target(FileSystem& fs, const std::string& path) {
  std::string target;
  if (int error = fs.resolve_link(path, &target); error != 0) return fail(codex_text::replace_failed(error));
  return target;
}

namespace {

// Replaces the entry `target` (a rename replaces a link, never follows it)
// with `bytes` through a temporary in its folder: write, flush, read back,
// rename, flush the folder.
Status replace_file(FileSystem& fs, const Clock& clock, const std::string& target, std::string_view bytes,
                    ReplaceMode mode) {
  std::optional<std::string> parent = parent_folder(target);
  if (!parent) return codex_failure(codex_text::kNoParentFolder);
  if (create_folders(fs, *parent, kPrivateFolderMode) != 0) {
    return codex_failure(codex_text::kParentNotCreatable);
  }
  std::string name = lossy_utf8(final_component(target));
  std::string temp = join_path(*parent, "." + name + "." + std::to_string(clock.now_ns()) + ".tmp");

  // A replaced file keeps its mode unless asked to be owner-only; anything new
  // is owner-only.
  FileInfo existing;
  std::optional<mode_t> keep_permissions;
  if (mode == ReplaceMode::kKeepMode && fs.stat(target, &existing) == 0 && existing.is_regular &&
      existing.permissions != kPrivateFileMode) {
    keep_permissions = existing.permissions;
  }

  int fd = -1;
  bool replaced = false;
  Status result = [&]() -> Status {
    if (fs.open_for_write(temp, kPrivateFileMode, &fd) != 0) {
      fd = -1;
      return codex_failure(codex_text::kTempNotCreatable);
    }
    if (keep_permissions && fs.set_permissions(fd, *keep_permissions) != 0) {
      return codex_failure(codex_text::kTempNotCreatable);
    }
    if (fs.write_all(fd, bytes) != 0 || fs.sync(fd) != 0) {
      return codex_failure(codex_text::kTempNotWritable);
    }
    // Read back by path while the handle is still open: what a reader of the
    // file will see, not what the handle believes it wrote.
    bool same = false;
    if (fs.compare_file(temp, bytes, &same) != 0 || !same) {
      return codex_failure(codex_text::kTempVerifyFailed);
    }
    if (int error = fs.rename(temp, target); error != 0) return fail(codex_text::replace_failed(error));
    replaced = true;
    // The rename is durable only once the folder's entries are.
    if (int error = fs.sync_directory(parent->empty() ? "." : *parent); error != 0) {
      return fail(codex_text::replace_failed(error));
    }
    return {};
  }();

  if (fd >= 0) fs.close(fd);
  if (!replaced) fs.unlink(temp);  // after the rename there is nothing left to remove
  return result;
}

}  // namespace

Status write_file_atomically(FileSystem& fs, const Clock& clock, const std::string& path,
                             std::string_view bytes, ReplaceMode mode) {
  // A link stays a link: the file it leads to is replaced, in its own folder.
  Result<std::string> resolved = write_target(fs, path);
  if (!resolved) return fail(resolved.error());
  return replace_file(fs, clock, *resolved, bytes, mode);
}

Status write_own_file_atomically(FileSystem& fs, const Clock& clock, const std::string& path,
                                 std::string_view bytes, std::string_view folder_text) {
  Status written = replace_file(fs, clock, path, bytes, ReplaceMode::kOwnerOnly);
  if (!written && written.error() == codex_text::replace_failed(EISDIR)) return codex_failure(folder_text);
  return written;
}

Status clear_odd_entry(FileSystem& fs, const std::string& path, std::string_view folder_text,
                       EmptyFolder empty_folder) {
  FileInfo info;
  switch (look_up_entry(fs, path, &info)) {
    case Presence::kAbsent: return {};
    case Presence::kUnknown: return codex_failure(codex_text::kFileUnreadable);
    case Presence::kPresent: break;
  }
  if (info.is_regular) return {};
  if (info.is_directory && empty_folder == EmptyFolder::kLeave) return {};
  int error = info.is_directory ? fs.remove_empty_folder(path) : fs.unlink(path);
  if (error == 0 || error == ENOENT) return {};
  return codex_failure(info.is_directory ? folder_text : codex_text::kFileNotRemovable);
}

Status remove_file_if_present(FileSystem& fs, const std::string& path) {
  int error = fs.unlink(path);
  if (error == 0 || error == ENOENT || error == ENOTDIR) return {};
  return codex_failure(codex_text::kFileNotRemovable);
}

Result<Snapshot> read_optional_file(FileSystem& fs, const std::string& path) {
  switch (look_up(fs, path)) {
    case Presence::kAbsent: return Snapshot();
    case Presence::kUnknown: return codex_failure(codex_text::kFileUnreadable);
    case Presence::kPresent: break;
  }
  std::string content;
  if (fs.read_file(path, &content) != 0) return codex_failure(codex_text::kFileUnreadable);
  return Snapshot(std::move(content));
}

Status restore_previous_file(FileSystem& fs, const Clock& clock, const std::string& path,
                             const Snapshot& snapshot) {
  if (snapshot) return write_file_atomically(fs, clock, path, *snapshot);
  return remove_file_if_present(fs, path);
}

}  // namespace velloran
