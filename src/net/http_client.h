// The HTTP client that every relay request goes through: built per command,
// one connection set per client, never shared between commands.
//
// The real client runs libcurl with the program's fixed rules: HTTP/1.1, TLS
// 1.2 or 1.3, trust in the embedded root set only, at most 10 redirects (an
// https request follows https redirects only), proxies from the environment,
// and one total time limit for the whole exchange. Other layers hold the
// HttpClient interface, so tests can hand them a fake.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloran {

// Total time limit of a command's client: connect, send, wait, whole body.
inline constexpr std::chrono::milliseconds kHttpTotalTimeout{15000};
// Total time limit of the sign-out sent before a stored session is deleted.
inline constexpr std::chrono::milliseconds kSignOutTimeout{3000};
// Largest response body a client takes in; the relay's answers are far
// smaller. A longer body stops the transfer and counts as no response.
inline constexpr size_t kMaxResponseBodyBytes = size_t{16} << 20;

struct HttpHeader {
  std::string name;
  std::string value;
};

// One prepared request. A plain value: copying it copies method, URL, headers
// and body.
struct HttpRequest {
  std::string method = "GET";  // "GET", "POST", "PUT", ...
  std::string url;             // absolute http or https URL
  std::vector<HttpHeader> headers;
  // A JSON text sent as the body with "Content-Type: application/json".
  std::optional<std::string> json_body;
};

// What one exchange produced. `complete` means the final response arrived
// with its whole body. A failure after the final response's head (a body cut
// short, the time limit while reading) keeps `head_received` with the status
// and headers; a failure before it (connection, TLS, a refused header value,
// a redirect that is not followed) leaves `head_received` false. So does a
// body above kMaxResponseBodyBytes: the exchange then holds no headers and
// no body.
struct HttpExchange {
  bool head_received = false;
  bool complete = false;
  uint16_t status = 0;
  // Headers of the final response only, in arrival order; values exactly as
  // sent after the blanks that follow the colon (trailing blanks are kept).
  std::vector<HttpHeader> headers;
  std::string body;   // raw bytes as received
  std::string error;  // why it is not complete; never holds header values

  // Value of the first header named `name` (ASCII case-insensitive).
  std::optional<std::string_view> first_header(std::string_view name) const;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends `request` and waits for the whole answer or a failure.
  virtual HttpExchange perform(const HttpRequest& request) = 0;
};

// Reads one environment variable; none when unset.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;

// Reads the process environment.
std::optional<std::string> read_process_env(const char* name);

struct HttpClientOptions {
  std::chrono::milliseconds total_timeout = kHttpTotalTimeout;
  // Where proxy variables are read from, once, when the client is built.
  EnvReader env = read_process_env;
};

// The proxies chosen from the environment. An empty text means no proxy.
struct ProxySettings {
  std::string http;      // for http URLs
  std::string https;     // for https URLs
  std::string no_proxy;  // NO_PROXY, else no_proxy, as written
};

// ALL_PROXY serves both schemes, overridden by HTTP_PROXY and HTTPS_PROXY;
// each name is read upper case first, then lower case; an empty or unparsable
// value counts as unset; a value without a scheme means "http://". When
// REQUEST_METHOD is set (a CGI environment), HTTP_PROXY and http_proxy are
// ignored, since a request header could have set them.
ProxySettings proxy_settings_from_env(const EnvReader& env);

// A client with the given options, or none when it cannot be built.
std::unique_ptr<HttpClient> build_http_client(const HttpClientOptions& options);
// A client with the total time limit kHttpTotalTimeout.
std::unique_ptr<HttpClient> build_http_client();

// Whether `value` is a valid HTTP header value that may be sent: no control
// character other than the tab (so no CR, LF or NUL that could end the header
// early), and no DEL. Bytes from 0x80 up pass as they are.
bool is_sendable_header_value(std::string_view value);

}  // namespace velloran
