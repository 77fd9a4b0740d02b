// The first-paint probe on the real window under Xvfb: the time it reads is
// the page's own first contentful paint, on the wall clock.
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
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

struct Case {
  const char* name;
  std::map<std::string, std::string> files;  // path → body
  double earliest_after_open_ms;             // the paint cannot come sooner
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
    WindowOptions options;
    options.title = "probe";
    options.width = 520;
    options.height = 780;
    options.scheme = std::string(kPageScheme);
    options.origin = std::string(kPageOrigin);
    options.start_path = "/index.html";
    std::map<std::string, std::string> files = c.files;
    options.files = [files](std::string_view path) -> Result<PageFile> {
      auto found = files.find(std::string(path));
      if (found == files.end()) return fail("no such file");
      bool html = path.ends_with(".html");
      return PageFile{html ? "text/html; charset=utf-8" : "text/javascript; charset=utf-8",
                      std::string(kContentSecurityPolicy), found->second};
    };
    options.on_message = [](std::string, std::unique_ptr<PageReply>) {};

    double opened = wall_clock_ms();
    Result<std::unique_ptr<MainWindow>> window = MainWindow::create(std::move(options));
    ASSERT_TRUE(window.ok()) << window.error();
    std::optional<Result<double>> painted;
    watch_first_paint((*window)->view(), [&painted](Result<double> when) { painted.emplace(std::move(when)); });
    ASSERT_TRUE(testing::spin_until([&] { return painted.has_value(); })) << "no answer from the probe";
    double answered = wall_clock_ms();

    ASSERT_TRUE(painted->ok()) << painted->error();
    // The page's clock is kept to whole milliseconds.
    EXPECT_GE(painted->value(), opened + c.earliest_after_open_ms - 1);
    EXPECT_LE(painted->value(), answered + 1);
    window.value().reset();
    testing::spin_for(50);
  }
}

}  // namespace
}  // namespace velloran
