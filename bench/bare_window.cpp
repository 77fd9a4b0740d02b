// The start-up benchmark's baseline: the least a GTK program needs to show a
// built page in WebKitGTK. One window of the program's first size, one web view
// with the default context, the page loaded from a file. Prints when the
// page's heading was painted the way the test build of the program does, then
// closes.
// Usage: bare_window /absolute/path/index.html
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "platform/first_paint_probe.h"

namespace {

constexpr int kWidth = 520;
constexpr int kHeight = 780;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !g_path_is_absolute(argv[1])) {
    std::fputs("usage: bare_window /absolute/path/index.html\n", stderr);
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("bare_window: cannot open the display\n", stderr);
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  GtkWidget* view = webkit_web_view_new();
  // The page's module script and stylesheet are files beside it.
  webkit_settings_set_allow_file_access_from_file_urls(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), TRUE);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  int status = 0;
  velloran::watch_heading_paint(WEBKIT_WEB_VIEW(view), [window, &status](velloran::Result<double> when) {
    if (when) {
      std::printf("heading-paint %.3f\n", *when);
    } else {
      std::fprintf(stderr, "bare_window: %s\n", when.error().c_str());
      status = 1;
    }
    gtk_window_close(GTK_WINDOW(window));
  });

  char* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
  if (uri == nullptr) {
    std::fputs("bare_window: the page path is not a valid file name\n", stderr);
    return 2;
  }
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  gtk_widget_show_all(window);
  gtk_main();
  std::fflush(stdout);
  return status;
}
