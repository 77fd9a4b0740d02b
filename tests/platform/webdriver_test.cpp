// The automation mode: WebKitWebDriver starts the real program and a WebDriver
// client drives its window (find an element, click, read text).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>
#include <thread>

#include "base/json.h"
#include "shell/support/temp_dir.h"

namespace velloran {
namespace {

// The key under which WebDriver answers carry an element's id.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// Binding to port 0 on loopback lets the kernel choose a free port, which getsockname reads back.
// The socket is then closed so the driver can bind that port.
int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t size = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// The ids of the processes that `parent` started.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code ec;
  // There is one children file per thread; together they list every process the driver started.
  for (auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(parent) + "/task", ec)) {
    std::ifstream in(task.path() / "children");
    pid_t child;
    while (in >> child) children.push_back(child);
  }
  return children;
}

// Each test starts its own driver. TearDown ends it even when an assertion returned early, so no
// driver outlives a test.
class WebDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display: run under scripts/with-services.sh";
    ASSERT_EQ(::access("/usr/bin/WebKitWebDriver", X_OK), 0) << "needs Debian webkit2gtk-driver";
  }

  void TearDown() override {
    if (driver_ > 0) {
      // The program the driver started would outlive it (and keep the test's
      // output open); end it first, by its id.
      for (pid_t child : children_of(driver_)) ::kill(child, SIGKILL);
      ::kill(driver_, SIGTERM);
      int status;
      ::waitpid(driver_, &status, 0);
    }
  }

  // Starts WebKitWebDriver on a loopback port, with the automation flag given
  // to the program it will start (or not).
  void start_driver(bool automation) {
    port_ = free_loopback_port();
    driver_ = ::fork();
    // The child points XDG_DATA_HOME at the test's temporary folder and sets or removes the
    // automation flag. The program the driver launches inherits both.
    if (driver_ == 0) {
      ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
      if (automation) {
        ::setenv("VELLORAN_AUTOMATION", "1", 1);
      } else {
        ::unsetenv("VELLORAN_AUTOMATION");
      }
      std::string port = "--port=" + std::to_string(port_);
      ::execl("/usr/bin/WebKitWebDriver", "WebKitWebDriver", "--host=127.0.0.1", port.c_str(), nullptr);
      ::_exit(127);
    }
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_read_timeout(60, 0);
    // Polls /status up to 100 times, 50 ms apart.
    for (int i = 0; i < 100; ++i) {
      if (auto res = client_->Get("/status"); res && res->status == 200) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "WebKitWebDriver did not start";
  }

  // Any method other than GET or DELETE goes as POST with a JSON body. A transport failure or a
  // non-JSON body comes back as a one-member object, which the assertions print.
  Json call(const std::string& method, const std::string& path, const Json& body = Json::object()) {
    httplib::Result res = method == "GET"      ? client_->Get(path)
                          : method == "DELETE" ? client_->Delete(path)
                                               : client_->Post(path, body.dump(), "application/json");
    if (!res) return Json{{"transport error", httplib::to_string(res.error())}};
    Result<Json> parsed = parse_json(res->body);
    return parsed.ok() ? parsed.value() : Json{{"unparsed", res->body}};
  }

  // The session asks the driver to launch VELLORAN_APP_BINARY with no arguments.
  Json new_session_body() const {
    return Json{{"capabilities",
                 {{"alwaysMatch",
                   {{"webkitgtk:browserOptions", {{"binary", VELLORAN_APP_BINARY}, {"args", Json::array()}}}}}}}};
  }

  testing::TempDir dir_;
  int port_ = 0;
  pid_t driver_ = -1;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(WebDriverTest, DriverFindsClicksAndReadsInTheRealWindow) {
  start_driver(true);
  Json session = call("POST", "/session", new_session_body());
  ASSERT_TRUE(session.contains("value") && session["value"].contains("sessionId")) << session.dump();
  std::string base = "/session/" + session["value"]["sessionId"].get<std::string>();

  // The session starts on the program's own page, under its local scheme.
  EXPECT_EQ(call("GET", base + "/url")["value"], "velloran://localhost/index.html");

  // A button whose click goes through the bridge and shows the answer.
  Json made = call("POST", base + "/execute/sync",
                   {{"script",
                     "const b = document.createElement('button'); b.id = 'wd-button'; b.textContent = 'go';"
                     "const out = document.createElement('output'); out.id = 'wd-out';"
                     "b.addEventListener('click', () => window.__VELLORAN__.invoke('Get_usage').catch((e) => { out.textContent = e; }));"
                     "document.body.prepend(out); document.body.prepend(b); return true;"},
                    {"args", Json::array()}});
  // The script made a button whose click calls the bridge with a command name the table lacks. The
  // rejection text is written into the output element.
  ASSERT_EQ(made["value"], true) << made.dump();

  Json button = call("POST", base + "/element", {{"using", "css selector"}, {"value", "#wd-button"}});
  ASSERT_TRUE(button["value"].contains(kElementKey)) << button.dump();
  std::string button_id = button["value"][kElementKey];
  Json clicked = call("POST", base + "/element/" + button_id + "/click");
  // A successful click answers with a null value.
  EXPECT_TRUE(clicked["value"].is_null()) << clicked.dump();

  Json out = call("POST", base + "/element", {{"using", "css selector"}, {"value", "#wd-out"}});
  ASSERT_TRUE(out["value"].contains(kElementKey)) << out.dump();
  std::string out_id = out["value"][kElementKey];
  std::string text;
  // The bridge answers asynchronously, so the output's text is polled, up to 100 times 50 ms
  // apart.
  for (int i = 0; i < 100 && text.empty(); ++i) {
    Json got = call("GET", base + "/element/" + out_id + "/text");
    text = got["value"].is_string() ? got["value"].get<std::string>() : "";
    if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(text, "Command Get_usage not found");

  // The session is ended before TearDown kills the processes.
  call("DELETE", base);
}

TEST_F(WebDriverTest, WithoutTheFlagTheWindowCannotBeDriven) {
  start_driver(false);
  // Caps how long the session request may take at eight seconds instead of sixty.
  client_->set_read_timeout(8, 0);
  Json session = call("POST", "/session", new_session_body());
  // Passes whenever the answer holds no session id, whatever shape the error has, including a
  // transport error from the timeout.
  EXPECT_FALSE(session.contains("value") && session["value"].is_object() && session["value"].contains("sessionId"))
      << session.dump();
}

}  // namespace
}  // namespace velloran
