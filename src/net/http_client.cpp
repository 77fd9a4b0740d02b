// The libcurl client. One easy handle per client: connections live as long as
// the client (one command) and are never shared with another.
#include "net/http_client.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "net/embedded_roots.h"
#include "net/url.h"

namespace velloran {
namespace {

bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// A header name must be an HTTP token.
bool is_token(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// A proxy variable's value in the form libcurl takes, or none when the value
// is empty or not a proxy URL.
std::optional<std::string> usable_proxy(std::string_view value) {
  if (value.empty()) return std::nullopt;
  std::string text(value);
  if (text.find("://") == std::string::npos) text = "http://" + text;
  auto url = parse_url(text);
  if (!url || !url->host || url->host->empty()) return std::nullopt;
  static constexpr std::string_view kSchemes[] = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
  for (auto scheme : kSchemes) {
    if (url->scheme == scheme) return text;
  }
  return std::nullopt;
}

// The first usable value among `names`, in order.
std::string first_proxy(const EnvReader& env, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    auto value = env(name);
    if (!value) continue;
    if (auto proxy = usable_proxy(*value)) return *proxy;
  }
  return {};
}

std::string first_value(const EnvReader& env, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    auto value = env(name);
    if (value && !value->empty()) return *value;
  }
  return {};
}

// TLS 1.2 at least, 1.3 at most.
constexpr long kTlsVersions = static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3);

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The trusted roots, parsed once and shared by every handshake of every
// client: libcurl would otherwise parse the whole root set again for each
// connection. One set per root text (a test build may add a root); each
// client holds the set it was built with.
class SharedRoots {
 public:
  ~SharedRoots() { X509_STORE_free(store_); }

  // The set for the embedded roots and `extra` (PEM text, maybe empty), made
  // on first use; null when OpenSSL fails.
  static std::shared_ptr<const SharedRoots> get(const std::string& extra) {
    static std::mutex mutex;
    static std::shared_ptr<const SharedRoots> current;
    std::lock_guard lock(mutex);
    if (!current || current->extra_ != extra) {
      std::string pem(reinterpret_cast<const char*>(kEmbeddedRootsPem), kEmbeddedRootsPemSize);
      if (!extra.empty()) pem += "\n" + extra;
      X509_STORE* store = parse(pem);
      if (store == nullptr) return nullptr;
      current.reset(new SharedRoots(extra, std::move(pem), store));
    }
    return current;
  }

  // The PEM text, for an HTTPS proxy's connection.
  curl_blob* blob() const { return &blob_; }

  // Puts the store into a connection's TLS context (libcurl's
  // CURLOPT_SSL_CTX_FUNCTION); the context takes a reference of its own.
  static CURLcode install(CURL*, void* ssl_ctx, void* roots) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<const SharedRoots*>(roots)->store_);
    return CURLE_OK;
  }

 private:
  SharedRoots(std::string extra, std::string pem, X509_STORE* store)
      : extra_(std::move(extra)), pem_(std::move(pem)), store_(store) {
    blob_ = {const_cast<char*>(pem_.data()), pem_.size(), CURL_BLOB_NOCOPY};
  }

  // Every certificate of `pem`, with the verification flags libcurl sets on
  // a store of its own.
  static X509_STORE* parse(const std::string& pem) {
    X509_STORE* store = X509_STORE_new();
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (store == nullptr || bio == nullptr) {
      X509_STORE_free(store);
      BIO_free(bio);
      return nullptr;
    }
    int added = 0;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      if (X509_STORE_add_cert(store, cert) == 1) ++added;
      X509_free(cert);
    }
    BIO_free(bio);
    ERR_clear_error();  // the end of the text reads as a failure
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    if (added == 0) {
      X509_STORE_free(store);
      return nullptr;
    }
    return store;
  }

  const std::string extra_;
  const std::string pem_;
  X509_STORE* const store_;
  mutable curl_blob blob_{};
};

// Collects the response as libcurl hands it over. Each status line starts a
// new head, so only the final response's headers remain.
struct Collector {
  std::vector<HttpHeader> headers;
  std::string body;
  uint16_t status = 0;
  bool has_location = false;
  bool final_head_done = false;
  bool body_too_large = false;

  bool is_followed_redirect() const { return status >= 300 && status < 400 && status != 304 && has_location; }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* collector = static_cast<Collector*>(user);
  size_t length = size * count;
  std::string_view line(data, length);
  if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
    collector->headers.clear();
    collector->body.clear();
    collector->has_location = false;
    collector->final_head_done = false;
    collector->status = 0;
    size_t space = line.find(' ');
    if (space != std::string_view::npos && space + 4 <= line.size()) {
      unsigned value = 0;
      bool ok = true;
      for (size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') ok = false;
        value = value * 10 + static_cast<unsigned>(line[i] - '0');
      }
      if (ok) collector->status = static_cast<uint16_t>(value);
    }
    return length;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    // The blank line ends a head; a 1xx head or a redirect that is followed
    // is not the final response.
    if (collector->status >= 200 && !collector->is_followed_redirect()) collector->final_head_done = true;
    return length;
  }
  if (line.front() == ' ' || line.front() == '\t') return length;  // obsolete folding: not a header
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  if (equals_ascii_ci(name, "Location")) collector->has_location = true;
  collector->headers.push_back({std::string(name), std::string(value)});
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* collector = static_cast<Collector*>(user);
  size_t length = size * count;
  if (length > kMaxResponseBodyBytes - collector->body.size()) {
    collector->body_too_large = true;
    return 0;  // libcurl stops the transfer with a write error
  }
  collector->body.append(data, length);
  return length;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// Why `request` cannot be sent (a header, the URL or the method), or null;
// `*https` tells whether its URL is an https one.
const char* request_fault(const HttpRequest& request, bool* https) {
  for (const auto& header : request.headers) {
    if (!is_token(header.name) || !is_sendable_header_value(header.value)) {
      return "a request header cannot be sent";
    }
  }
  auto url = parse_url(request.url);
  if (!url || (url->scheme != "http" && url->scheme != "https")) {
    return "the request URL is not an http or https URL";
  }
  if (!is_token(request.method)) return "the request method is not valid";
  *https = url->scheme == "https";
  return nullptr;
}

// The header lines libcurl sends for `request`; null when out of memory.
HeaderList header_list(const HttpRequest& request) {
  HeaderList headers;
  auto add_header = [&](const std::string& line) -> bool {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) return false;
    headers.release();
    headers.reset(next);
    return true;
  };
  bool ok = true;
  for (const auto& header : request.headers) {
    // "Name;" is libcurl's form for a header with an empty value.
    ok = ok && add_header(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  if (request.json_body) {
    ok = ok && add_header("Content-Type: application/json");
  } else if (request.method != "GET") {
    ok = ok && add_header("Content-Type:");  // libcurl would add a form type
  }
  ok = ok && add_header("Expect:");
  if (!ok) return nullptr;
  return headers;
}

// The exchange that libcurl's outcome `rc` and what `collector` gathered make.
HttpExchange exchange_of(CURL* h, CURLcode rc, Collector& collector) {
  HttpExchange exchange;
  if (collector.body_too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    exchange.error = "the response body is too large";
    return exchange;  // the collector's memory goes with it
  }
  exchange.headers = std::move(collector.headers);
  exchange.body = std::move(collector.body);
  long status = 0;
  if (rc == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (rc == CURLE_OK && status >= 200) {
    exchange.head_received = true;
    exchange.complete = true;
    exchange.status = static_cast<uint16_t>(status);
    return exchange;
  }
  // libcurl ends a transfer after an unasked-for 101 as a success, with what
  // followed as the body; no final response arrived.
  exchange.error = rc == CURLE_OK ? "the response ended after an interim head" : curl_easy_strerror(rc);
  if (collector.final_head_done) {
    exchange.head_received = true;
    exchange.status = collector.status;
  } else {
    exchange.headers.clear();
    exchange.body.clear();
  }
  return exchange;
}

class CurlHttpClient : public HttpClient {
 public:
  CurlHttpClient(CURL* handle, ProxySettings proxies, std::chrono::milliseconds timeout,
                 std::shared_ptr<const SharedRoots> roots)
      : handle_(handle), proxies_(std::move(proxies)), timeout_(timeout), roots_(std::move(roots)) {}

  ~CurlHttpClient() override { curl_easy_cleanup(handle_); }

  // Checks the request, builds its header lines, sets the handle up, sends
  // and gathers the answer: one request at a time on the one handle.
  HttpExchange perform(const HttpRequest& request) override {
    std::lock_guard lock(mutex_);
    HttpExchange exchange;
    bool https = false;
    if (const char* fault = request_fault(request, &https)) {
      exchange.error = fault;
      return exchange;
    }
    HeaderList headers = header_list(request);
    if (!headers) {
      exchange.error = "out of memory";
      return exchange;
    }

    Collector collector;
    curl_easy_reset(handle_);
    CURLcode rc = set_options(request, https, headers.get(), &collector);
    if (rc != CURLE_OK) {
      exchange.error = curl_easy_strerror(rc);
      return exchange;
    }

    rc = curl_easy_perform(handle_);
    // Nothing of this request may linger in the handle once it returns.
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, static_cast<char*>(nullptr));
    return exchange_of(handle_, rc, collector);
  }

 private:
  // Sets every option of one request on the freshly reset handle; the first
  // failure's code, or CURLE_OK.
  CURLcode set_options(const HttpRequest& request, bool https, curl_slist* headers, Collector* collector) {
    CURL* h = handle_;
    const std::string& proxy = https ? proxies_.https : proxies_.http;
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
      if (rc == CURLE_OK) rc = curl_easy_setopt(h, option, value);
    };
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_SSLVERSION, kTlsVersions);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // The server's roots come from the shared store alone; nothing is read
    // from the system.
    set(CURLOPT_CAINFO, static_cast<char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<char*>(nullptr));
    set(CURLOPT_CAINFO_BLOB, static_cast<curl_blob*>(nullptr));
    set(CURLOPT_SSL_CTX_FUNCTION, SharedRoots::install);
    set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(const_cast<SharedRoots*>(roots_.get())));
    set(CURLOPT_PROXY_CAINFO, static_cast<char*>(nullptr));
    set(CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr));
    set(CURLOPT_PROXY_CAINFO_BLOB, roots_->blob());
    set(CURLOPT_PROXY_SSLVERSION, kTlsVersions);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // An https request is never redirected to plain http, where its body or
    // its token would travel in the clear.
    set(CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_UNRESTRICTED_AUTH, 0L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
    // A body announced above the bound is refused before it is read.
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxResponseBodyBytes));
    // An empty proxy text also stops libcurl from reading the environment itself.
    set(CURLOPT_PROXY, proxy.c_str());
    set(CURLOPT_NOPROXY, proxies_.no_proxy.c_str());
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_HEADERDATA, collector);
    set(CURLOPT_WRITEFUNCTION, on_body);
    set(CURLOPT_WRITEDATA, collector);
    if (request.method == "GET" && !request.json_body) {
      set(CURLOPT_HTTPGET, 1L);
    } else {
      const std::string& body = request.json_body ? *request.json_body : empty_;
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      set(CURLOPT_POSTFIELDS, body.c_str());
      if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    return rc;
  }

  std::mutex mutex_;
  CURL* handle_;
  ProxySettings proxies_;
  std::chrono::milliseconds timeout_;
  std::shared_ptr<const SharedRoots> roots_;
  const std::string empty_;
};

#if VELLORAN_TEST_BUILD
// A test build trusts one more root, named by VELLORAN_TEST_EXTRA_ROOT, so that
// a local test relay can be reached over https. Fails when the variable names
// something that is no PEM certificate.
std::optional<std::string> test_extra_root(const EnvReader& env) {
  auto path = env("VELLORAN_TEST_EXTRA_ROOT");
  if (!path || path->empty()) return std::string();
  std::ifstream file(*path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  if (text.str().find("-----BEGIN CERTIFICATE-----") == std::string::npos) return std::nullopt;
  return text.str();
}
#endif

}  // namespace

std::optional<std::string_view> HttpExchange::first_header(std::string_view name) const {
  for (const auto& header : headers) {
    if (equals_ascii_ci(header.name, name)) return std::string_view(header.value);
  }
  return std::nullopt;
}

std::optional<std::string> read_process_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

ProxySettings proxy_settings_from_env(const EnvReader& env) {
  ProxySettings settings;
  std::string all = first_proxy(env, {"ALL_PROXY", "all_proxy"});
  auto request_method = env("REQUEST_METHOD");
  std::string http = request_method ? std::string() : first_proxy(env, {"HTTP_PROXY", "http_proxy"});
  std::string https = first_proxy(env, {"HTTPS_PROXY", "https_proxy"});
  settings.http = http.empty() ? all : http;
  settings.https = https.empty() ? all : https;
  settings.no_proxy = first_value(env, {"NO_PROXY", "no_proxy"});
  return settings;
}

bool is_sendable_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

std::unique_ptr<HttpClient> build_http_client(const HttpClientOptions& options) {
  global_init_once();
  if (options.total_timeout.count() <= 0 || !options.env) return nullptr;
  std::string extra_roots;
#if VELLORAN_TEST_BUILD
  auto extra = test_extra_root(options.env);
  if (!extra) return nullptr;
  extra_roots = std::move(*extra);
#endif
  std::shared_ptr<const SharedRoots> roots = SharedRoots::get(extra_roots);
  if (!roots) return nullptr;
  CURL* handle = curl_easy_init();
  if (!handle) return nullptr;
  return std::make_unique<CurlHttpClient>(handle, proxy_settings_from_env(options.env), options.total_timeout,
                                          std::move(roots));
}

std::unique_ptr<HttpClient> build_http_client() { return build_http_client(HttpClientOptions{}); }

}  // namespace velloran
