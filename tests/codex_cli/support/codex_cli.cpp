// The Codex CLI comes from the folder's own package lock, never from the test.
#include "codex_cli/support/codex_cli.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace velloran::testing {

Result<std::string> codex_cli() {
  const std::filesystem::path launcher = std::filesystem::path(VELLORAN_CODEX_CLI_DIR) / "node_modules" / ".bin" / "codex";
  std::error_code error;
  if (!std::filesystem::exists(launcher, error)) {
    return fail("Codex CLI not installed at " + launcher.string() + " (scripts/install-deps.sh installs it)");
  }
  return launcher.string();
}

bool under_ci() {
  const char* value = std::getenv("CI");
  return value != nullptr && std::strcmp(value, "true") == 0;
}

}  // namespace velloran::testing
