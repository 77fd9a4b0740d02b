// The real program: how it ends, and what it says when it cannot start.
#include <gtest/gtest.h>

#include <cstdlib>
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

TEST_F(ProcessTest, ClosingTheWindowExitsWithZeroWhateverTheArguments) {
  const std::vector<std::vector<std::string>> arg_lists = {
      {},
      {"--display=:12345", "--foo", "velloran://localhost/other", "--automation"},
  };
  for (const auto& args : arg_lists) {
    auto result = run_app(args, env({{"VELLORAN_TEST_CLOSE_WHEN_LOADED", "1"}}));
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  }
}

TEST_F(ProcessTest, TwoStartsAreTwoIndependentProcesses) {
  // Both run to their own end; neither hands over to the other.
  std::thread other([&] {
    auto result = run_app({}, env({{"VELLORAN_TEST_CLOSE_WHEN_LOADED", "1"}}));
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  });
  auto result = run_app({}, env({{"VELLORAN_TEST_CLOSE_WHEN_LOADED", "1"}}));
  other.join();
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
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
