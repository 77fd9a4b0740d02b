// A small WebDriver client for end-to-end tests: starts WebKitWebDriver on a
// loopback port with a chosen environment, opens a session on the real
// program, and finds, clicks, types and runs scripts in its window. Every wait
// is bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"

namespace httplib {
class Client;
}

namespace velloran::testing {

// What a test of the driven window lacks (a display, the private D-Bus session
// with its keyring, WebKitWebDriver), or none.
std::optional<std::string> missing_window_services();

// The environment for the program under test, kept inside the test's folders:
// home, data, Codex home and the extra trusted root (empty: none), WebDriver
// automation on, no proxies.
std::map<std::string, std::string> isolated_program_env(const std::string& home, const std::string& data,
                                                        const std::string& codex, const std::string& extra_root);

class WebDriverClient {
 public:
  WebDriverClient();
  ~WebDriverClient();  // ends the session, the program and the driver
  WebDriverClient(const WebDriverClient&) = delete;
  WebDriverClient& operator=(const WebDriverClient&) = delete;

  // Starts the driver with the current environment changed by `env` (an empty
  // value removes the variable); the program it starts inherits it. Then
  // opens a session on `binary`. An error text on failure.
  std::optional<std::string> start(const std::string& binary, const std::map<std::string, std::string>& env);

  // The first element that the CSS selector matches, waiting up to `timeout`
  // for it; none when it never appears.
  std::optional<std::string> find(const std::string& css, std::chrono::milliseconds timeout);
  // Same, by an XPath expression.
  std::optional<std::string> find_xpath(const std::string& xpath, std::chrono::milliseconds timeout);

  // The WebDriver command's answer: null on success, else the error object.
  Json click(const std::string& element);
  Json type(const std::string& element, const std::string& text);

  // Runs `script` (a function body) in the page with `args` (elements as
  // element references) and gives its value.
  Json execute(const std::string& script, const Json& args = Json::array());
  // The element reference that a script argument or answer uses.
  static Json element_ref(const std::string& element);
  static std::optional<std::string> element_id(const Json& ref);

  // The window's own screenshot, a base64 PNG; none on failure.
  std::optional<std::string> screenshot();
  // Resizes the window; the WebDriver answer's value.
  Json set_window_size(int width, int height);
  // The driver's process; the program it starts descends from it.
  pid_t driver_pid() const { return driver_; }
  // Input actions (the WebDriver "actions" list), and their release.
  Json perform(const Json& actions);
  Json release_actions();
  // Runs `script` until it gives a value other than null, false or "", or
  // `timeout` runs out (then none).
  std::optional<Json> wait_for(const std::string& script, std::chrono::milliseconds timeout);

 private:
  Json call(const std::string& method, const std::string& path, const Json& body = Json::object());
  std::optional<std::string> find_by(const std::string& using_, const std::string& value,
                                     std::chrono::milliseconds timeout);

  pid_t driver_ = -1;
  std::unique_ptr<httplib::Client> client_;
  std::string session_;
};

}  // namespace velloran::testing
