#include "app/startup.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/first_paint_probe.h"
#include "platform/url_launcher.h"
#include "app/command_bodies.h"
#include "app/core_file_names.h"
#include "app/window_options.h"
#include "shell/app_context.h"
#include "shell/app_data_folder.h"
#include "shell/app_identity.h"
#include "shell/dispatcher.h"

namespace velloran {
namespace {

constexpr int kStartupFailure = 101;
constexpr size_t kConfigThreadStack = 8 * 1024 * 1024;

[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // No static destructors: command workers and the store's writer may still be running.
  _exit(code);
}

bool flag_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

struct ConfigJob {
  std::string_view version_text;
  std::optional<Result<AppContext>> context;
};

void* build_config(void* data) {
  auto* job = static_cast<ConfigJob*>(data);
  pthread_setname_np(pthread_self(), "velloran-config");
  try {
    job->context.emplace(build_app_context(embedded_assets(), job->version_text));
  } catch (const std::exception& e) {
    job->context.emplace(fail(e.what()));
  } catch (...) {
    job->context.emplace(fail("unknown failure"));
  }
  return nullptr;
}

// Builds the context on its own thread with an 8 MiB stack and waits for it.
AppContext build_context_on_config_thread() {
  ConfigJob job{kVersionText, std::nullopt};
#ifdef VELLORAN_TEST_BUILD
  // Lets the tests see a configuration that cannot be built.
  if (flag_set("VELLORAN_TEST_BREAK_CONFIG")) job.version_text = "0.4.x";
#endif
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kConfigThreadStack);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, build_config, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    end_process(kStartupFailure);
  }
  pthread_join(thread, nullptr);
  if (!job.context || !job.context->ok()) {
    std::fprintf(stderr, "%s\n", job.context ? job.context->error().c_str() : "no configuration");
    std::fputs("the generated application configuration failed during creation\n", stderr);
    end_process(kStartupFailure);
  }
  return std::move(job.context->value());
}

#ifdef VELLORAN_TEST_BUILD
// Closes the window once the page has loaded, the way a user would. A failed
// load finishes too, so standard error says which page loaded and, before it,
// why a load failed.
gboolean report_failed_load(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  std::fprintf(stderr, "load failed: %s: %s\n", uri, error->message);
  return FALSE;
}

void close_when_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  std::fprintf(stderr, "loaded %s\n", uri != nullptr ? uri : "nothing");
  gtk_window_close(GTK_WINDOW(window));
}
#endif

}  // namespace

void run() {
  // The services and the dispatcher come first; they live until the process ends.
  static const AppHandle app(resolve_application_data_folder());
  static StoreService store(app.application_data_folder(), core_file_names());
  static CommandTable commands;
  register_command_bodies(commands);
  static const Dispatcher dispatcher(commands, app);
  static PageServices services{dispatcher, store, open_with_default_handler};

  static const AppContext context = build_context_on_config_thread();

  g_set_prgname(std::string(kExecutableName).c_str());
  g_set_application_name(context.product_name.c_str());
  // Arguments are not passed on: they have no effect on the program.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("failed to start Velloran: cannot open the display\n", stderr);
    end_process(kStartupFailure);
  }

  WindowOptions options = main_window_options(context, services, app.application_data_folder());
  options.automation = flag_set("VELLORAN_AUTOMATION");
  options.on_closed = [] { gtk_main_quit(); };
  Result<std::unique_ptr<MainWindow>> window = MainWindow::create(std::move(options));
  if (!window) {
    std::fprintf(stderr, "failed to start Velloran: cannot create the window main: %s\n", window.error().c_str());
    end_process(kStartupFailure);
  }
#ifdef VELLORAN_TEST_BUILD
  if (flag_set("VELLORAN_TEST_CLOSE_WHEN_LOADED")) {
    g_signal_connect((*window)->view(), "load-failed", G_CALLBACK(report_failed_load), nullptr);
    g_signal_connect((*window)->view(), "load-changed", G_CALLBACK(close_when_loaded), (*window)->window());
  }
  // The start-up benchmark: the wall-clock time at which the home page's
  // heading was painted on standard output, then the window closes.
  if (flag_set("VELLORAN_TEST_REPORT_HEADING_PAINT")) {
    GtkWindow* shown = (*window)->window();
    watch_heading_paint((*window)->view(), [shown](Result<double> when) {
      if (when) {
        std::printf("heading-paint %.3f\n", *when);
      } else {
        std::fprintf(stderr, "%s\n", when.error().c_str());
      }
      gtk_window_close(shown);
    });
  }
#endif

  gtk_main();
  // Sets the page made just before the window closed still reach the disk.
  store.flush();
  commands.run_before_exit();
  end_process(0);
}

}  // namespace velloran
