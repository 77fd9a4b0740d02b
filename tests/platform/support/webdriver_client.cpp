/*
 * Runs WebKitWebDriver as a forked child on a free loopback port and talks to it over HTTP with
 * JSON bodies. start sets the child's environment, waits for /status to answer, then opens a
 * session; every later command puts that session's id in its path. Each command goes through call,
 * which turns a transport failure or an unparsable body into a small JSON object, so callers only
 * ever inspect JSON. find_by and wait_for poll at a fixed interval until a deadline. The
 * destructor deletes the session, kills the driver's child processes, then ends and reaps the
 * driver.
 */
#include "platform/support/webdriver_client.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace velloran::testing {
namespace {

// The key under which WebDriver JSON carries an element's id, both in find answers and in script
// arguments.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";
constexpr auto kPollInterval = std::chrono::milliseconds(100);

// Binding to port 0 on loopback makes the kernel pick a free port, which getsockname reads back.
// The socket is closed before returning, so the port is only known to be free at that moment. A
// failed socket or bind gives 0, which start reports.
int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// The ids of the processes that `parent` started.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code ec;
  // Each thread of the process has its own children file of the pids it started, so reading every
  // task gathers them all. If the /proc folder is gone, ec is set and the list is empty instead of
  // an exception being thrown.
  for (auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(parent) + "/task", ec)) {
    std::ifstream in(task.path() / "children");
    pid_t child;
    while (in >> child) children.push_back(child);
  }
  return children;
}

// Truthiness as wait_for uses it: null, false and the empty string are false. Any other value is
// true, including 0 and empty arrays or objects.
bool truthy(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_string()) return !value.get<std::string>().empty();
  return true;
}

}  // namespace

// The checks run in a fixed order, and only the first thing missing is reported.
std::optional<std::string> missing_window_services() {
  if (std::getenv("DISPLAY") == nullptr) return "needs a display: run under scripts/with-services.sh";
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return "needs a keyring: run under scripts/with-services.sh";
  if (::access("/usr/bin/WebKitWebDriver", X_OK) != 0) return "needs Debian webkit2gtk-driver";
  return std::nullopt;
}

// An empty value makes start unset the variable rather than set it to empty. So USERPROFILE and
// the four proxy variables are removed from the driver's environment, and from the program's.
std::map<std::string, std::string> isolated_program_env(const std::string& home, const std::string& data,
                                                        const std::string& codex, const std::string& extra_root) {
  return {{"HOME", home},
          {"XDG_DATA_HOME", data},
          {"XDG_CONFIG_HOME", home + "/.config"},
          {"XDG_CACHE_HOME", home + "/.cache"},
          {"CODEX_HOME", codex},
          {"USERPROFILE", ""},
          {"VELLORAN_TEST_EXTRA_ROOT", extra_root},
          {"VELLORAN_AUTOMATION", "1"},
          {"https_proxy", ""},
          {"HTTPS_PROXY", ""},
          {"all_proxy", ""},
          {"ALL_PROXY", ""}};
}

WebDriverClient::WebDriverClient() = default;

// The session is deleted while the driver still runs. The short read timeout keeps a hung driver
// from holding teardown for the 60 seconds that start sets.
WebDriverClient::~WebDriverClient() {
  if (client_ && !session_.empty()) {
    client_->set_read_timeout(5, 0);
    client_->Delete("/session/" + session_);
  }
  if (driver_ > 0) {
    // The program the driver started would outlive it; end it first, by its id.
    for (pid_t child : children_of(driver_)) ::kill(child, SIGKILL);
    ::kill(driver_, SIGTERM);
    // Waiting reaps the driver, so it does not stay a zombie for the rest of the test run.
    int status;
    ::waitpid(driver_, &status, 0);
  }
}

std::optional<std::string> WebDriverClient::start(const std::string& binary,
                                                  const std::map<std::string, std::string>& env) {
  int port = free_loopback_port();
  if (port == 0) return "no free loopback port";
  // Only the child changes its environment, and only in its own copy, before it replaces itself
  // with the driver. Exit code 127 marks a failed exec.
  driver_ = ::fork();
  if (driver_ < 0) return "cannot start WebKitWebDriver";
  if (driver_ == 0) {
    for (const auto& [name, value] : env) {
      if (value.empty()) {
        ::unsetenv(name.c_str());
      } else {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
    }
    std::string port_arg = "--port=" + std::to_string(port);
    ::execl("/usr/bin/WebKitWebDriver", "WebKitWebDriver", "--host=127.0.0.1", port_arg.c_str(), nullptr);
    ::_exit(127);
  }
  client_ = std::make_unique<httplib::Client>("127.0.0.1", port);
  client_->set_read_timeout(60, 0);
  bool up = false;
  // Up to 100 tries 50 ms apart, about five seconds, for the driver to answer /status with 200.
  for (int i = 0; i < 100 && !up; ++i) {
    if (auto res = client_->Get("/status"); res && res->status == 200) {
      up = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  if (!up) return "WebKitWebDriver did not start";

  // The capabilities tell the driver which binary to launch, with an empty argument list.
  Json body{{"capabilities",
             {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", Json::array()}}}}}}}};
  Json session = call("POST", "/session", body);
  // Any other shape is reported with the whole answer, including the error objects that call
  // makes.
  if (!session.contains("value") || !session["value"].is_object() || !session["value"].contains("sessionId") ||
      !session["value"]["sessionId"].is_string()) {
    return "no WebDriver session: " + session.dump();
  }
  session_ = session["value"]["sessionId"].get<std::string>();
  return std::nullopt;
}

// Only GET and DELETE are recognised by name; any other method string is sent as POST with the
// body serialised.
Json WebDriverClient::call(const std::string& method, const std::string& path, const Json& body) {
  httplib::Result res = method == "GET"      ? client_->Get(path)
                        : method == "DELETE" ? client_->Delete(path)
                                             : client_->Post(path, body.dump(), "application/json");
  // Failures become one-member objects with no value member, so callers that look for value find
  // none.
  if (!res) return Json{{"transport error", httplib::to_string(res.error())}};
  Result<Json> parsed = parse_json(res->body);
  return parsed.ok() ? parsed.value() : Json{{"unparsed", res->body}};
}

std::optional<std::string> WebDriverClient::find_by(const std::string& using_, const std::string& value,
                                                    std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  // do-while makes one attempt even with a zero timeout. The last attempt may start just before
  // the deadline, so the wait can overrun by one request plus one interval.
  do {
    Json found = call("POST", "/session/" + session_ + "/element", {{"using", using_}, {"value", value}});
    if (found.contains("value") && found["value"].is_object() && found["value"].contains(kElementKey)) {
      return found["value"][kElementKey].get<std::string>();
    }
    std::this_thread::sleep_for(kPollInterval);
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

std::optional<std::string> WebDriverClient::find(const std::string& css, std::chrono::milliseconds timeout) {
  return find_by("css selector", css, timeout);
}

std::optional<std::string> WebDriverClient::find_xpath(const std::string& xpath, std::chrono::milliseconds timeout) {
  return find_by("xpath", xpath, timeout);
}

Json WebDriverClient::click(const std::string& element) {
  // On success the value is null; on a WebDriver error it holds the error object.
  return call("POST", "/session/" + session_ + "/element/" + element + "/click")["value"];
}

Json WebDriverClient::type(const std::string& element, const std::string& text) {
  return call("POST", "/session/" + session_ + "/element/" + element + "/value", {{"text", text}})["value"];
}

Json WebDriverClient::execute(const std::string& script, const Json& args) {
  Json answer = call("POST", "/session/" + session_ + "/execute/sync", {{"script", script}, {"args", args}});
  // With no value member, as after a transport error, the result is null.
  return answer.contains("value") ? answer["value"] : Json();
}

Json WebDriverClient::element_ref(const std::string& element) { return Json{{kElementKey, element}}; }

// None unless ref is an object whose element key holds a string.
std::optional<std::string> WebDriverClient::element_id(const Json& ref) {
  if (!ref.is_object() || !ref.contains(kElementKey) || !ref[kElementKey].is_string()) return std::nullopt;
  return ref[kElementKey].get<std::string>();
}

std::optional<std::string> WebDriverClient::screenshot() {
  Json answer = call("GET", "/session/" + session_ + "/screenshot");
  if (!answer.contains("value") || !answer["value"].is_string()) return std::nullopt;
  return answer["value"].get<std::string>();
}

Json WebDriverClient::set_window_size(int width, int height) {
  return call("POST", "/session/" + session_ + "/window/rect", {{"width", width}, {"height", height}})["value"];
}

Json WebDriverClient::perform(const Json& actions) {
  return call("POST", "/session/" + session_ + "/actions", {{"actions", actions}})["value"];
}

Json WebDriverClient::release_actions() {
  return call("DELETE", "/session/" + session_ + "/actions")["value"];
}

// An object with an error member, as WebDriver errors are shaped, keeps the wait going instead of
// ending it.
std::optional<Json> WebDriverClient::wait_for(const std::string& script, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  do {
    Json value = execute(script);
    if (truthy(value) && !(value.is_object() && value.contains("error"))) return value;
    std::this_thread::sleep_for(kPollInterval);
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

}  // namespace velloran::testing
