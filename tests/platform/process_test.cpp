// The real program: how it ends, and what it says when it cannot start.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/support/app_process.h"
#include "shell/support/temp_dir.h"

namespace velloran {
namespace {

using testing::run_app;

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display: run under scripts/with-services.sh";
  }
  // Keeps the web view's data out of the real home folder.
  std::map<std::string, std::string> env(std::map<std::string, std::string> more = {}) {
    more["XDG_DATA_HOME"] = dir_.path().string();
    return more;
  }
  testing::TempDir dir_;
};

// With VELLORAN_TEST_CLOSE_WHEN_LOADED the program names on standard error the
// page that loaded, after "load failed: ..." for a load that failed.
const char* const kPageLoaded = "loaded velloran://localhost/index.html\n";

TEST_F(ProcessTest, ClosingTheWindowExitsWithZeroWhateverTheArguments) {
  const std::vector<std::vector<std::string>> arg_lists = {
      {},
      {"--display=:12345", "--foo", "velloran://localhost/other", "--automation"},
  };
  for (const auto& args : arg_lists) {
    auto result = run_app(args, env({{"VELLORAN_TEST_CLOSE_WHEN_LOADED", "1"}}));
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    // The arguments change nothing: the page itself loaded, and nothing failed.
    EXPECT_NE(result.standard_error.find(kPageLoaded), std::string::npos) << result.standard_error;
    EXPECT_EQ(result.standard_error.find("load failed"), std::string::npos) << result.standard_error;
  }
}

TEST_F(ProcessTest, TwoStartsAreTwoIndependentProcesses) {
  // The first start runs on; its page has run once it has written the page
  // store in the shared data folder.
  testing::BackgroundApp first({}, env());
  const std::filesystem::path store = dir_.path() / "com.vantiro.customer" / "customer-session.json";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(store) && first.running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(std::filesystem::exists(store)) << "the first start's page never wrote its store";
  ASSERT_TRUE(first.running());

  // A second start beside it loads its own page and ends on its own, and the
  // first one still runs: neither handed over to the other.
  auto second = run_app({}, env({{"VELLORAN_TEST_CLOSE_WHEN_LOADED", "1"}}));
  EXPECT_EQ(second.exit_code, 0) << second.standard_error;
  EXPECT_NE(second.standard_error.find(kPageLoaded), std::string::npos) << second.standard_error;
  EXPECT_TRUE(first.running());
}

TEST_F(ProcessTest, StartupFailuresExitWith101AndSayWhy) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string message;
  };
  const Case cases[] = {
      {{{"VELLORAN_TEST_BREAK_CONFIG", "1"}},
       "invalid version text \"0.4.x\"\nthe generated application configuration failed during creation\n"},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, "failed to start Velloran: cannot open the display\n"},
  };
  for (const Case& c : cases) {
    auto result = run_app({}, env(c.env), 30000);
    EXPECT_EQ(result.exit_code, 101);
    EXPECT_EQ(result.standard_error, c.message);
  }
}

}  // namespace
}  // namespace velloran
