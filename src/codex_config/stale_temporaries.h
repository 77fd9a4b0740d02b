// Leftovers of writes that a killed process could not clean up: the
// temporaries of write_file_atomically and apply's write probes. They can
// hold an API key, so every apply and restore removes them under the lock
// before it starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "codex_config/codex_paths.h"
#include "codex_config/file_system.h"

namespace velloran {

// Apply's write probe in the Codex home is this prefix and a nanosecond count.
inline constexpr std::string_view kWriteProbePrefix = ".vantiro-write-probe-";

// True for ".<name>.<digits>.tmp" with `name` one of `names`, and for a
// write probe.
bool is_stale_temporary_name(std::string_view entry, const std::vector<std::string>& names);

// Removes the stale temporaries of every file the Codex manager writes: in
// the Codex home, the database folder, the backup folder, the application
// data folder, and the folders that links at auth.json and config.toml lead
// to. A folder that cannot be listed or a file that cannot be removed is
// passed over, and so is a backup folder that is a link; nothing else is
// touched.
void remove_stale_temporaries(FileSystem& fs, const CodexPaths& paths);

}  // namespace velloran
