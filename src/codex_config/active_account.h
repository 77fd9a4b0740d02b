// codex-active-account: the id of the account last applied to Codex, a UTF-8
// text in the application data folder. Written by apply, removed by restore.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "codex_config/codex_app.h"
#include "codex_config/codex_paths.h"

namespace velloran {

// An account id is a short text; anything longer is not one of ours.
inline constexpr size_t kMaxActiveAccountBytes = size_t{64} << 10;

// The applied account recorded at `paths.active_account_path`: none when the
// file is absent or holds only white space, else its text trimmed of Unicode
// white space. Fails with codex_text::kActiveAccountFolder for a folder, with
// codex_text::kActiveAccountInvalid for a link (never followed), a FIFO,
// socket or device, and with
// codex_text::kStateReadFailed when the file cannot be read, is larger than
// kMaxActiveAccountBytes or is not UTF-8.
Result<std::optional<std::string>> read_active_account_file(FileSystem& fs, const CodexPaths& paths);

// The applied account, after locating the files. Takes no lock.
Result<std::optional<std::string>> read_active_account(const CodexApp& app);

}  // namespace velloran
