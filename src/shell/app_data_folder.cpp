/*
 * Chooses the per-user data folder from XDG_DATA_HOME, then HOME, through an injectable
 * environment lookup. The second overload supplies the process environment.
 */
#include "shell/app_data_folder.h"

#include <cstdlib>

#include "shell/app_identity.h"

namespace velloran {

Result<std::filesystem::path> resolve_application_data_folder(const EnvLookup& env) {
  const char* xdg = env("XDG_DATA_HOME");
  // Only a value starting with '/' is taken. An empty or relative value falls through to HOME.
  if (xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg) / std::string(kIdentifier);
  }
  const char* home = env("HOME");
  if (home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "share" / std::string(kIdentifier);
  }
  return fail("the application data folder cannot be determined (neither XDG_DATA_HOME nor HOME is an absolute folder)");
}

Result<std::filesystem::path> resolve_application_data_folder() {
  return resolve_application_data_folder([](const char* name) { return std::getenv(name); });
}

}  // namespace velloran
