// Whole-file writes that never leave a half-written file, and the small
// companions that snapshot, remove and put back a file.
//
// A write goes to ".<name>.<n>.tmp" beside the target (n: nanoseconds from the
// epoch), is flushed, read back and compared, and then renamed over the target
// in one step, so the target always holds either its old or its new bytes.
// A target that is a symbolic link is written through: the file the link
// leads to is the one replaced, and the link stays.
// A new file is created owner-only (0600); a replaced file keeps its mode.
// Folders are created owner-only (0700) and never removed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "codex_config/codex_app.h"
#include "codex_config/file_system.h"

namespace velloran {

// A file as it was: absent, or its bytes.
using Snapshot = std::optional<std::string>;

inline constexpr mode_t kPrivateFileMode = 0600;
inline constexpr mode_t kPrivateFolderMode = 0700;

// Creates `folder` and every missing ancestor with `mode`; folders that exist
// are fine. Returns 0 or the errno of the first failure.
int create_folders(FileSystem& fs, const std::string& folder, mode_t mode);

// How a replaced file's mode is chosen: kept, or owner-only whatever it was
// (for a file that is about to hold a secret, such as an API key).
enum class ReplaceMode { kKeepMode, kOwnerOnly };

// The file a write to `path` replaces: `path`, or where the symbolic links
// at `path` lead. A link to nothing or a link loop fails with the
// replace-failed text (naming ENOENT or ELOOP).
Result<std::string> write_target(FileSystem& fs, const std::string& path);

// Replaces `path` with exactly `bytes`, creating missing parent folders.
// A symbolic link at `path` stays: the file it leads to is replaced in that
// file's folder. Fails with one of the codex_text file-operation texts; the
// temporary file is removed on every path.
Status write_file_atomically(FileSystem& fs, const Clock& clock, const std::string& path,
                             std::string_view bytes, ReplaceMode mode = ReplaceMode::kKeepMode);

// Replaces a file of our own in the application data folder with exactly
// `bytes`, owner-only. Links are never followed: whatever non-folder entry is
// at `path` (a link, a FIFO) is replaced by the new file, and what a link
// pointed to is untouched. A folder at `path` fails with `folder_text`.
Status write_own_file_atomically(FileSystem& fs, const Clock& clock, const std::string& path,
                                 std::string_view bytes, std::string_view folder_text);

// What clear_odd_entry does with a folder: removes it when it is empty (and
// else fails with its text), or leaves it for a later step to answer.
enum class EmptyFolder { kRemove, kLeave };

// Removes the entry at `path` when it is neither absent nor a regular file:
// a link, FIFO, socket or device is unlinked (never followed), a folder as
// `empty_folder` says. Fails with `folder_text` for a folder that holds
// anything, with codex_text::kFileUnreadable when the look-up fails.
Status clear_odd_entry(FileSystem& fs, const std::string& path, std::string_view folder_text,
                       EmptyFolder empty_folder);

// Deletes the file at `path`; a file that is not there counts as deleted.
// A folder is never removed. Fails with codex_text::kFileNotRemovable.
Status remove_file_if_present(FileSystem& fs, const std::string& path);

// The file's bytes, or absent when nothing is at `path` (see look_up).
// Fails with codex_text::kFileUnreadable when a present path cannot be read
// (a folder) and when the look-up itself fails: a snapshot that wrongly said
// "absent" would let a backup record the file as missing and a rollback or a
// restore delete it.
Result<Snapshot> read_optional_file(FileSystem& fs, const std::string& path);

// Puts `path` back to `snapshot`: writes its bytes, or removes the file when
// the snapshot is absent.
Status restore_previous_file(FileSystem& fs, const Clock& clock, const std::string& path,
                             const Snapshot& snapshot);

}  // namespace velloran
