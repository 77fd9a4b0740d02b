// Reading codex-active-account.
#include "codex_config/active_account.h"

#include "codex_config/codex_errors.h"
#include "codex_config/path_text.h"
#include "net/unicode_trim.h"

namespace velloran {

Result<std::optional<std::string>> read_active_account_file(FileSystem& fs, const CodexPaths& paths) {
  std::string bytes;
  int error = fs.read_own_file(paths.active_account_path, kMaxActiveAccountBytes, &bytes);
  // A missing file, or a path component that is not a folder, means no account has been recorded
  // yet, not a failure.
  if (error == ENOENT || error == ENOTDIR) return std::optional<std::string>();
  if (error == EISDIR) return codex_failure(codex_text::kActiveAccountFolder);
  if (is_wrong_type_error(error)) return codex_failure(codex_text::kActiveAccountInvalid);
  // Any other read error, such as a file over the size limit, and any bytes that are not UTF-8,
  // both fail with the generic state-read text, so trimming only ever sees valid UTF-8.
  if (error != 0 || !is_valid_utf8(bytes)) return codex_failure(codex_text::kStateReadFailed);
  std::string_view trimmed = trim_unicode_white_space(bytes);
  // A file holding only white space reads the same as no file at all.
  if (trimmed.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(trimmed));
}

Result<std::optional<std::string>> read_active_account(const CodexApp& app) {
  Result<CodexPaths> paths = resolve_codex_paths(app);
  if (!paths) return fail(paths.error());
  return read_active_account_file(app.fs, *paths);
}

}  // namespace velloran
