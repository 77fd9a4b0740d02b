// The paint probes on the real window under Xvfb: the times they read are the
// page's own first contentful paint and the paint of its first heading with
// text, on the wall clock.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <map>
#include <optional>

#include "platform/first_paint_probe.h"
#include "platform/main_window.h"
#include "platform/support/gtk_loop.h"
#include "shell/app_identity.h"

namespace velloran {
namespace {

double wall_clock_ms() {
  using namespace std::chrono;
  // Milliseconds since the epoch as a double, on the wall clock the probes report in, so the two
  // can be compared.
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

using Files = std::map<std::string, std::string>;  // path → body

WindowOptions probe_window(const Files& files) {
  WindowOptions options;
  options.title = "probe";
  options.width = 520;
  options.height = 780;
  options.scheme = std::string(kPageScheme);
  options.origin = std::string(kPageOrigin);
  options.start_path = "/index.html";
  // Only paths in the map are served; any other path is an error. Names ending in .html are served
  // as HTML and all others as JavaScript, all with the app's content security policy.
  options.files = [files](std::string_view path) -> Result<PageFile> {
    auto found = files.find(std::string(path));
    if (found == files.end()) return fail("no such file");
    bool html = path.ends_with(".html");
    return PageFile{html ? "text/html; charset=utf-8" : "text/javascript; charset=utf-8",
                    std::string(kContentSecurityPolicy), found->second};
  };
  // Messages from the page are ignored.
  options.on_message = [](std::string, std::unique_ptr<PageReply>) {};
  return options;
}

struct Case {
  const char* name;
  Files files;
  // The lower bound, in ms after the window opens, that the paint time must not precede.
  double earliest_after_open_ms;  // the paint cannot come sooner
};

TEST(FirstPaintProbeTest, ReadsThePagesFirstContentfulPaint) {
  ASSERT_TRUE(testing::gtk_ready()) << "needs a display: run under scripts/with-services.sh";
  const Case cases[] = {
      {"text at once", {{"/index.html", "<!doctype html><p>登录与激活</p>"}}, 0},
      {"text added later by the page's script",
       {{"/index.html", "<!doctype html><body><script src=\"/late.js\"></script></body>"},
        {"/late.js", "setTimeout(() => document.body.append('late'), 400);"}},
       400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double opened = wall_clock_ms();
    Result<std::unique_ptr<MainWindow>> window = MainWindow::create(probe_window(c.files));
    ASSERT_TRUE(window.ok()) << window.error();
    std::optional<Result<double>> painted;
    // The callback stores the single result. spin_until runs the GTK loop until it arrives or
    // gives up.
    watch_first_paint((*window)->view(), [&painted](Result<double> when) { painted.emplace(std::move(when)); });
    ASSERT_TRUE(testing::spin_until([&] { return painted.has_value(); })) << "no answer from the probe";
    double answered = wall_clock_ms();

    ASSERT_TRUE(painted->ok()) << painted->error();
    // The page's clock is kept to whole milliseconds.
    EXPECT_GE(painted->value(), opened + c.earliest_after_open_ms - 1);
    // The probe cannot report a paint later than the moment its answer came back, allowing 1 ms
    // for rounding.
    EXPECT_LE(painted->value(), answered + 1);
    // The window is destroyed before the next case, and the short spin lets the loop process the
    // teardown.
    window.value().reset();
    testing::spin_for(50);
  }
}

// A spinner is painted first; the heading comes later from the page's script,
// first empty, then with its text.
TEST(FirstPaintProbeTest, ReadsThePaintOfTheFirstHeadingWithText) {
  ASSERT_TRUE(testing::gtk_ready()) << "needs a display: run under scripts/with-services.sh";
  const Files files = {
      {"/index.html", "<!doctype html><body><p>…</p><script src=\"/late.js\"></script></body>"},
      {"/late.js",
       "setTimeout(() => document.body.append(document.createElement('h1')), 100);"
       "setTimeout(() => document.querySelector('h1').append('登录与激活'), 400);"},
  };
  double opened = wall_clock_ms();
  Result<std::unique_ptr<MainWindow>> window = MainWindow::create(probe_window(files));
  ASSERT_TRUE(window.ok()) << window.error();
  std::optional<Result<double>> painted;
  watch_heading_paint((*window)->view(), [&painted](Result<double> when) { painted.emplace(std::move(when)); });
  ASSERT_TRUE(testing::spin_until([&] { return painted.has_value(); })) << "no answer from the probe";
  double answered = wall_clock_ms();

  ASSERT_TRUE(painted->ok()) << painted->error();
  // The bound is the 400 ms when the heading gains its text, not the 100 ms when it is added
  // empty, and not the spinner's earlier paint.
  EXPECT_GE(painted->value(), opened + 400 - 1);
  EXPECT_LE(painted->value(), answered + 1);
  window.value().reset();
  testing::spin_for(50);
}

}  // namespace
}  // namespace velloran
