/*
 * Lists the names the core owns in one vector: the Codex manager's backup folder, active-account,
 * lock and record files, then WebKit's data folder.
 */
#include "app/core_file_names.h"

#include "app/window_options.h"
#include "codex_config/codex_paths.h"

namespace velloran {

std::vector<std::string> core_file_names() {
  return {kBackupFolderName, kActiveAccountFileName, kOperationLockFileName, kOperationRecordFileName,
          std::string(kWebDataFolderName)};
}

}  // namespace velloran
