// The window `main` as the application context describes it.
#pragma once

#include <string_view>

#include "platform/main_window.h"
#include "shell/app_context.h"
#include "shell/page_router.h"

namespace velloran {

// WebKit's folder in the application data folder.
inline constexpr std::string_view kWebDataFolderName = "webview";

// Options for the window over `context`: its page files from the context's
// table, its messages to `services`, its web data below `app_data_folder`.
WindowOptions main_window_options(const AppContext& context, PageServices& services,
                                  const Result<std::filesystem::path>& app_data_folder);

}  // namespace velloran
