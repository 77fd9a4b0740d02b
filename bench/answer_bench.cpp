// A relay answer of 10,000 usage records or notifications, from the body as
// the client received it to the page's answer text (the whole command after
// the network: transport, envelope, items, the written answer), against
// nlohmann's parse of the same body alone. Target: at most 1.3 times as long.
// Figure and baseline are timed in turn, the order swapped every run.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "base/json.h"
#include "bench/bench_support.h"
#include "customer/notification_commands.h"
#include "customer/profile_usage_commands.h"
#include "relay/memory_credential_store.h"
#include "relay/session_store.h"

namespace velloran::bench {
namespace {

constexpr const char* kAccount = "bench-1";
constexpr size_t kRecords = 10000;

// Hands back one prepared answer without a network.
class CannedClient : public HttpClient {
 public:
  explicit CannedClient(const std::string& body) : body_(body) {}
  HttpExchange perform(const HttpRequest&) override {
    HttpExchange exchange;
    exchange.head_received = exchange.complete = true;
    exchange.status = 200;
    exchange.headers.push_back({"Content-Type", "application/json"});
    exchange.body = body_;
    return exchange;
  }

 private:
  const std::string& body_;
};

std::string notifications_body() {
  std::string body = R"({"code":0,"message":"ok","data":{"items":[)";
  char item[512];
  for (size_t i = 0; i < kRecords; ++i) {
    std::snprintf(item, sizeof item,
                  R"(%s{"id":%zu,"title":"账户余额提醒 %zu","content":"您的账户余额已低于 10 美元，请及时充值以免影响使用。",)"
                  R"("created_at":"2026-12-%02zuT08:%02zu:00Z","read":%s,"level":"info"})",
                  i == 0 ? "" : ",", 100000 + i, i, 1 + i % 28, i % 60, i % 3 == 0 ? "true" : "false");
    body += item;
  }
  return body + "]}}";
}

std::string usage_details_body() {
  std::string body = R"({"code":0,"message":"ok","data":{"items":[)";
  char item[512];
  for (size_t i = 0; i < kRecords; ++i) {
    std::snprintf(item, sizeof item,
                  R"(%s{"id":%zu,"model":"gpt-5-codex","created_at":"2026-12-%02zuT08:%02zu:%02zuZ",)"
                  R"("input_tokens":%zu,"output_tokens":%zu.5,"cost":0.0%zu,"group":"default"})",
                  i == 0 ? "" : ",", 5000000 + i, 1 + i % 28, i % 60, i % 59, 1000 + i * 7 % 90000, 10 + i % 4000,
                  i % 9);
    body += item;
  }
  return body + "]}}";
}

[[noreturn]] void die(const char* why) {
  std::fprintf(stderr, "answer_bench: %s\n", why);
  std::exit(2);
}

// The command against the canned body, and nlohmann's parse of that body.
void measure(const std::string& body, const std::function<std::string(const AccountServices&)>& command,
             PairedSamples& samples) {
  MemoryCredentialStore credentials;
  SessionStore store{credentials};
  CustomerSession session;
  session.base_url = "https://relay.example/";
  session.access_token = "access-bench";
  session.refresh_token = "refresh-bench";
  session.api_key = "sk-bench";
  session.expires_in = 3600;
  if (!store.save_customer_session(kAccount, session).ok()) die("cannot keep the session");
  AccountServices services{store, [&body] { return std::make_unique<CannedClient>(body); }};

  std::string answer = command(services);
  if (answer.find(R"("success":true)") == std::string::npos) die("the command did not accept the answer");
  for (int run = 0; run < 31; ++run) {
    double figure = 0, baseline = 0;
    auto run_command = [&] { figure = seconds_of([&] { answer = command(services); }); };
    auto run_parse = [&] {
      baseline = seconds_of([&] {
        if (Json::parse(body).is_discarded()) die("not JSON");
      });
    };
    in_turn(run, run_command, run_parse);
    samples.add(figure, baseline);
  }
}

}  // namespace
}  // namespace velloran::bench

int main() {
  using namespace velloran;
  using namespace velloran::bench;
  PairedSamples notifications, usage;
  measure(notifications_body(),
          [](const AccountServices& services) { return get_notifications(services, AccountRequest{kAccount}); },
          notifications);
  measure(usage_details_body(),
          [](const AccountServices& services) { return get_usage_details(services, AccountRequest{kAccount}); },
          usage);
  Targets targets;
  targets.at_most("10,000 notifications to the answer / nlohmann parse", notifications.median_figure(),
                  notifications.median_baseline(), 1.3);
  targets.at_most("10,000 usage records to the answer / nlohmann parse", usage.median_figure(),
                  usage.median_baseline(), 1.3);
  return targets.all_met() ? 0 : 1;
}
