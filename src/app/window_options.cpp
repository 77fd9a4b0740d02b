/*
 * Turns the application context into the options of the main window, wiring page file requests to
 * the context's asset table and page messages to the page bridge.
 */
#include "app/window_options.h"

#include "app/page_bridge.h"
#include "shell/app_identity.h"

namespace velloran {

WindowOptions main_window_options(const AppContext& context, PageServices& services,
                                  const Result<std::filesystem::path>& app_data_folder) {
  WindowOptions options;
  options.title = context.window.title;
  options.width = context.window.width;
  options.height = context.window.height;
  options.min_width = context.window.min_width;
  options.min_height = context.window.min_height;
  options.icon = context.window_icon;
  options.scheme = kPageScheme;
  options.origin = kPageOrigin;
  options.start_path = context.window.page_path;
  // Without an application data folder, web_data_folder keeps its default.
  if (app_data_folder) options.web_data_folder = app_data_folder.value() / kWebDataFolderName;
  const AssetTable* assets = context.assets;
  // The lambda captures the table pointer, not the context, so that table must outlive the window.
  options.files = [assets](std::string_view path) -> Result<PageFile> {
    Result<ServedFile> file = serve_page_file(*assets, path);
    if (!file) return fail(file.error());
    return PageFile{std::move(file->content_type), std::move(file->content_security_policy),
                    std::move(file->body)};
  };
  options.max_message_length = kMaxPageMessageBytes;
  // services is captured by reference and must outlive the window. run keeps it in a static.
  options.on_message = [&services](std::string text, std::unique_ptr<PageReply> reply) {
    handle_page_message(std::move(text), std::move(reply), services);
  };
  return options;
}

}  // namespace velloran
