// The names the core owns in the application data folder: the Codex
// manager's files and WebKit's folder. The page store is made with them and
// refuses them.
#pragma once

#include <string>
#include <vector>

namespace velloran {

std::vector<std::string> core_file_names();

}  // namespace velloran
