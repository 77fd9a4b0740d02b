// The window `main`: a GTK window holding one WebKit web view that shows the
// local page from memory under its own URI scheme. The view never leaves the
// local origin, never opens a second view, and only the local page reaches
// the bridge (the script message handler `velloran`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/page_reply.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace velloran {

// One page file as the URI scheme sends it.
struct PageFile {
  std::string content_type;
  std::string content_security_policy;
  std::string body;
};

struct WindowOptions {
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::span<const uint8_t> icon;  // 32 × 32 RGBA, not premultiplied
  std::string scheme;             // "velloran"
  std::string origin;             // "velloran://localhost"
  std::string start_path;         // "/index.html"
  // Where the web view keeps its own data; none keeps it in memory only.
  std::optional<std::filesystem::path> web_data_folder;
  // Lets a WebDriver session started by WebKitWebDriver drive this window.
  bool automation = false;

  // The file for a path below the origin, or why there is none.
  std::function<Result<PageFile>(std::string_view path)> files;
  // A message whose text is longer than this, counted in UTF-16 code units
  // (never more than its UTF-8 bytes), is refused before it is converted.
  size_t max_message_length = SIZE_MAX;
  // One message text from the local page and its reply (answer it once).
  std::function<void(std::string text, std::unique_ptr<PageReply> reply)> on_message;
  // The window has been closed.
  std::function<void()> on_closed;
};

class MainWindow {
 public:
  // Builds the window and starts loading the page. GTK must be initialised.
  static Result<std::unique_ptr<MainWindow>> create(WindowOptions options);
  ~MainWindow();

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  const WindowOptions& options() const { return options_; }

  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

 private:
  explicit MainWindow(WindowOptions options) : options_(std::move(options)) {}

  WindowOptions options_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWindow* window_ = nullptr;
};

}  // namespace velloran
