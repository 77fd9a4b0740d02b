// The per-user application data folder: the page store, the Codex backup and
// the web view's own data all live here.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "base/result.h"

namespace velloran {

// Reads one environment variable; nullptr when it is not set.
using EnvLookup = std::function<const char*(const char* name)>;

// $XDG_DATA_HOME when set and absolute, else $HOME/.local/share (HOME must be
// absolute), joined with the application identifier. The folder is not
// created. Fails when neither variable gives an absolute folder.
Result<std::filesystem::path> resolve_application_data_folder(const EnvLookup& env);

// The same, from the process environment.
Result<std::filesystem::path> resolve_application_data_folder();

}  // namespace velloran
