// Transport benchmarks against the test relay on loopback over HTTPS, its
// root trusted next to the embedded ones. Each figure stands beside a
// baseline measured in the same run, and the targets are ratios:
//   - a request through the transport (session already loaded) against
//     libcurl alone sending the same request, loading the same roots from a
//     CA file as a program on libcurl does: median overhead at most 10 %;
//   - six calls started together against a relay answering after 200 ms
//     against one such call: at most 1.2 times as long.
// The program prints its figures and exits non-zero when a ratio is missed.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "net/embedded_roots.h"
#include "relay/memory_credential_store.h"
#include "relay/session_store.h"
#include "relay/transport.h"
#include "net/url.h"
#include "test_relay/customer_model.h"
#include "test_relay/test_relay.h"

namespace velloran::bench {
namespace {

constexpr const char* kAccount = "bench-1";
constexpr const char* kGroups = "api/v1/customer/groups";
constexpr const char* kSlow = "api/notifications";
constexpr auto kSlowDelay = std::chrono::milliseconds(200);

// The relay's root, for the program's client (a test build trusts it next to
// the embedded roots) and, with the embedded roots, for libcurl alone.
std::string g_relay_root_file;
std::string g_all_roots_file;

std::optional<std::string> bench_environment(const char* name) {
  if (std::string_view(name) == "VELLORAN_TEST_EXTRA_ROOT") return g_relay_root_file;
  return std::nullopt;
}

std::unique_ptr<HttpClient> make_client() {
  HttpClientOptions options;
  options.env = bench_environment;
  return build_http_client(options);
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(2);
  }
}

// One relay and one stored session shared by every benchmark.
struct World {
  std::unique_ptr<test_relay::TestRelay> relay;
  MemoryCredentialStore credentials;
  SessionStore store{credentials};
  CustomerSession session;

  World() {
    test_relay::TestRelayOptions options;
    options.https = true;
    auto started = test_relay::TestRelay::start(options);
    if (!started.ok()) {
      std::fprintf(stderr, "cannot start the test relay: %s\n", started.error().c_str());
      std::exit(2);
    }
    relay = std::move(started.value());
    std::string folder = "/tmp/velloran-transport-bench-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    g_relay_root_file = folder + "/relay-root.pem";
    g_all_roots_file = folder + "/all-roots.pem";
    write_text(g_relay_root_file, relay->ca_pem());
    write_text(g_all_roots_file,
               std::string(reinterpret_cast<const char*>(kEmbeddedRootsPem), kEmbeddedRootsPemSize) + "\n" +
                   relay->ca_pem());
    relay->handle("GET", kSlow, [](const test_relay::RecordedRequest&) {
      auto answer = test_relay::ScriptedResponse::json(200, Json{{"code", 0}, {"data", Json{{"items", Json::array()}}}});
      answer.delay = kSlowDelay;
      return answer;
    });
    auto account = relay->model().account();
    session.base_url = relay->base_url();
    session.access_token = account.access_token;
    session.refresh_token = account.refresh_token;
    session.api_key = account.api_key;
    session.expires_in = account.expires_in;
    if (!store.save_customer_session(kAccount, session).ok()) std::exit(2);
  }

  HttpRequest get(const char* endpoint) const {
    HttpRequest request;
    request.url = join_endpoint_url(session.base_url, endpoint).value_or("");
    return request;
  }

  // One customer request as a command sends it: its own client, the bearer
  // token of the loaded session.
  bool transport_call(const char* endpoint) {
    auto client = make_client();
    if (!client) return false;
    auto response = send_authorized_request(*client, get(endpoint), kAccount, session, store, make_client);
    return response && response->status == 200;
  }
};

World& world() {
  static World instance;
  return instance;
}

size_t keep(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

size_t keep_header(char* data, size_t size, size_t count, void* lines) {
  static_cast<std::vector<std::string>*>(lines)->emplace_back(data, size * count);
  return size * count;
}

// The same GET as the transport sends, with nothing but libcurl set up under
// the same rules as the program's client (HTTP/1.1, TLS 1.2 or later, trust in
// the same roots, redirects, the time limit, no proxy): a fresh handle, the
// bearer header, the head and body kept in memory. The roots come from a CA
// file. With no `kept` handle it is a fresh handle that reads the file for its
// handshake; with one, that handle is reset and reused with libcurl's CA
// cache, which keeps the parsed file between handshakes, and a fresh
// connection with a full handshake each time as the transport makes.
bool curl_alone_call(const std::string& url, const std::string& token, CURL* kept = nullptr) {
  CURL* curl = kept != nullptr ? kept : curl_easy_init();
  if (curl == nullptr) return false;
  if (kept != nullptr) {
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 3600L);
    // A full handshake, as a fresh handle makes: no resumed TLS session.
    curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  }
  std::string body;
  std::vector<std::string> header_lines;
  std::string authorization = "Authorization: Bearer " + token;
  curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  curl_easy_setopt(curl, CURLOPT_CAINFO, g_all_roots_file.c_str());
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 15000L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, keep_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &header_lines);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  if (kept == nullptr) curl_easy_cleanup(curl);
  return result == CURLE_OK && status == 200;
}

// Figure and baseline are timed alternately within one benchmark, their order
// swapped every iteration, so a change in machine load touches both alike.
PairedSamples g_request_pairs;  // libcurl alone reading the CA file per handle
PairedSamples g_cached_pairs;   // libcurl alone with its CA cache
PairedSamples g_slow_pairs;

template <class F>
double seconds_of(F&& call, bool& ok) {
  auto start = std::chrono::steady_clock::now();
  ok = call() && ok;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TransportRequestVsCurlAlone(benchmark::State& state) {
  World& w = world();
  std::string url = w.get(kGroups).url;
  bool ok = true;
  double figure = 0, baseline = 0, cached = 0;
  CURL* kept = curl_easy_init();
  for (auto _ : state) {
    auto curl = [&] { return curl_alone_call(url, w.session.access_token); };
    auto curl_cached = [&] { return curl_alone_call(url, w.session.access_token, kept); };
    auto transport = [&] { return w.transport_call(kGroups); };
    auto baselines = [&] {
      baseline = seconds_of(curl, ok);
      cached = seconds_of(curl_cached, ok);
    };
    if (g_request_pairs.size() % 2 == 0) {
      baselines();
      figure = seconds_of(transport, ok);
    } else {
      figure = seconds_of(transport, ok);
      baselines();
    }
    g_request_pairs.add(figure, baseline);
    g_cached_pairs.add(figure, cached);
    state.SetIterationTime(figure);
  }
  curl_easy_cleanup(kept);
  if (!ok) state.SkipWithError("a request failed");
}

void BM_SixCallsTogetherVsOneCallSlowRelay(benchmark::State& state) {
  World& w = world();
  bool ok = true;
  double figure = 0, baseline = 0;
  auto one = [&] { return w.transport_call(kSlow); };
  auto six = [&] {
    std::atomic<bool> all{true};
    std::vector<std::thread> calls;
    for (int i = 0; i < 6; ++i) {
      calls.emplace_back([&] {
        if (!w.transport_call(kSlow)) all = false;
      });
    }
    for (auto& call : calls) call.join();
    return all.load();
  };
  for (auto _ : state) {
    if (g_slow_pairs.size() % 2 == 0) {
      baseline = seconds_of(one, ok);
      figure = seconds_of(six, ok);
    } else {
      figure = seconds_of(six, ok);
      baseline = seconds_of(one, ok);
    }
    g_slow_pairs.add(figure, baseline);
    state.SetIterationTime(figure);
  }
  if (!ok) state.SkipWithError("a call failed");
}

BENCHMARK(BM_TransportRequestVsCurlAlone)->MinTime(3.0)->UseManualTime();
BENCHMARK(BM_SixCallsTogetherVsOneCallSlowRelay)->Iterations(16)->UseManualTime();

}  // namespace
}  // namespace velloran::bench

int main(int argc, char** argv) {
  using namespace velloran::bench;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::filesystem::remove_all(std::filesystem::path(g_all_roots_file).parent_path());
  // libcurl alone as it runs fastest: a CA file per handle or the CA cache.
  bool cache_faster = g_cached_pairs.median_baseline() < g_request_pairs.median_baseline();
  std::printf("libcurl alone: %.3f ms with a CA file per handle, %.3f ms with the CA cache\n",
              g_request_pairs.median_baseline() * 1e3, g_cached_pairs.median_baseline() * 1e3);
  const PairedSamples& fastest = cache_faster ? g_cached_pairs : g_request_pairs;
  Targets targets;
  targets.at_most("transport request / libcurl alone, HTTPS (median)", fastest.median_figure(),
                  fastest.median_baseline(), 1.10);
  targets.at_most("six calls together / one call, relay at 200 ms (median)", g_slow_pairs.median_figure(),
                  g_slow_pairs.median_baseline(), 1.20);
  benchmark::Shutdown();
  curl_global_cleanup();
  return targets.all_met() ? 0 : 1;
}
