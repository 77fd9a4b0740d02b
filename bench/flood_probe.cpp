// How the process holds up under a page that floods the bridge; not a timed
// test. Two figures, each printed with its goal:
//  - 3,000 store sets sent in a row, as a page loop that does not wait for
//    them sends them: the longest any other call, sent every few
//    milliseconds meanwhile, waits for its answer. Messages run one at a time
//    on a stand-in for the window's main thread, as the bridge runs them.
//  - 2,000 customer commands against a loopback relay that accepts
//    connections and never answers: the peak thread count of the process,
//    and whether every call is answered once the relay lets go.
// Exits non-zero when a goal is missed or a call goes unanswered.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "probe_account.h"
#include "customer/api_key_commands.h"
#include "relay/memory_credential_store.h"
#include "relay/session_store.h"
#include "shell/page_router.h"

namespace velloran::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStoreSets = 3000;
constexpr size_t kStoreValueBytes = 200;
constexpr int kStoreKeys = 50;
constexpr auto kProbeEvery = std::chrono::milliseconds(5);
constexpr double kLongestWaitGoalMs = 100;

constexpr int kCommands = 2000;
constexpr auto kRelayHolds = std::chrono::seconds(3);
constexpr auto kAnswersWithin = std::chrono::seconds(60);
constexpr int kThreadGoal = 64;  // the peak must stay below this

// Stands for the window's main thread: runs posted work one item at a time.
class MainThread {
 public:
  MainThread() : thread_([this] { run(); }) {}
  ~MainThread() {
    post(nullptr);
    thread_.join();
  }
  void post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.push_back(std::move(work));
    cv_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return !queue_.empty(); });
      std::function<void()> work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      if (!work) return;
      work();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::thread thread_;
};

// Counts answers and notes when the last one arrived.
struct Tally {
  std::mutex mu;
  std::condition_variable cv;
  int answers = 0;
  int refused = 0;  // answered at once with "could not be started"
  int failed = 0;   // other rejections

  bool wait_for(int count, Clock::duration limit) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, limit, [&] { return answers >= count; });
  }
};

class TallyResponder : public Responder {
 public:
  explicit TallyResponder(Tally& tally) : tally_(tally) {}
  void send(std::string envelope) override {
    std::lock_guard<std::mutex> lock(tally_.mu);
    ++tally_.answers;
    if (envelope.find("could not be started") != std::string::npos) {
      ++tally_.refused;
    } else if (envelope.rfind(R"({"ok":false)", 0) == 0) {
      ++tally_.failed;
    }
    tally_.cv.notify_all();
  }

 private:
  Tally& tally_;
};

// Notes when its one answer arrives.
class TimedResponder : public Responder {
 public:
  TimedResponder(Clock::time_point sent, std::function<void(Clock::duration)> done)
      : sent_(sent), done_(std::move(done)) {}
  void send(std::string) override { done_(Clock::now() - sent_); }

 private:
  Clock::time_point sent_;
  std::function<void(Clock::duration)> done_;
};

int store_flood() {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("velloran-flood-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  int status = 0;
  {
    CommandTable table;
    AppHandle app(folder);
    Dispatcher dispatcher(table, app);
    StoreService store(folder, {});
    PageServices services{dispatcher, store, nullptr};
    MainThread main;
    // One file the other calls read, written before the flood.
    if (!store.set("settings.json", "theme", "light").ok()) {
      std::fprintf(stderr, "cannot write the store in %s\n", folder.c_str());
      return 2;
    }

    Tally sets;
    std::mutex waits_mu;
    Clock::duration longest{};
    int probes = 0;
    const std::string value(kStoreValueBytes, 'v');
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kStoreSets; ++i) {
      std::string message = R"({"kind":"plugin","plugin":"store","op":"set","args":{"path":"customer-session.json","key":"k)" +
                            std::to_string(i % kStoreKeys) + R"(","value":")" + value + std::to_string(i) + "\"}}";
      main.post([message = std::move(message), &services, &sets] {
        route_page_message(message, std::make_unique<TallyResponder>(sets), services);
      });
    }
    // Another call every few milliseconds until the last set is answered.
    const std::string probe = R"({"kind":"plugin","plugin":"store","op":"get","args":{"path":"settings.json","key":"theme"}})";
    while (!sets.wait_for(kStoreSets, kProbeEvery)) {
      Clock::time_point sent = Clock::now();
      main.post([&, sent] {
        route_page_message(probe,
                           std::make_unique<TimedResponder>(sent,
                                                            [&](Clock::duration waited) {
                                                              std::lock_guard<std::mutex> lock(waits_mu);
                                                              longest = std::max(longest, waited);
                                                              ++probes;
                                                            }),
                           services);
      });
      if (Clock::now() - start > kAnswersWithin) break;
    }
    double all_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    main.post([] {});  // the last probes are answered before the figures are read
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    std::lock_guard<std::mutex> lock(waits_mu);
    double longest_ms = std::chrono::duration<double, std::milli>(longest).count();
    bool all_answered = sets.answers == kStoreSets && sets.failed == 0;
    bool met = all_answered && longest_ms <= kLongestWaitGoalMs;
    std::printf("%d store sets in a row: all durable and answered in %.0f ms (%d of %d, %d failed)\n", kStoreSets,
                all_ms, sets.answers, kStoreSets, sets.failed);
    std::printf("longest wait of another call meanwhile (%d calls): %.1f ms, goal <= %.0f ms %s\n", probes,
                longest_ms, kLongestWaitGoalMs, met ? "met" : "MISSED");
    if (!met) status = 1;
  }
  std::filesystem::remove_all(folder);
  return status;
}

// A loopback relay that accepts every connection and says nothing until it
// lets go, when it closes them all and stops listening.
class SilentRelay {
 public:
  bool start() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 512) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return false;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { hold(); });
    return true;
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int held() const { return held_; }
  void let_go() {
    stop_ = true;
    thread_.join();
  }

 private:
  void hold() {
    std::vector<int> connections;
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) connections.push_back(connection);
      held_ = static_cast<int>(connections.size());
    }
    ::close(listener_);
    for (int connection : connections) ::close(connection);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> held_{0};
  std::thread thread_;
};

int threads_now() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  }
  return -1;
}

int command_flood() {
  SilentRelay relay;
  if (!relay.start()) {
    std::fprintf(stderr, "cannot start the silent relay\n");
    return 2;
  }
  MemoryCredentialStore credentials;
  SessionStore sessions(credentials);
  if (!bench::save_probe_session(sessions, relay.base_url())) return 2;
  AccountServices services = bench::probe_services(sessions);
  CommandTable table;
  table.set_body("get_customer_groups", [&services](const AppHandle&, const Json&) {
    return CommandAnswer::resolve(get_customer_groups(services, {"probe-1"}));
  });
  AppHandle app(std::filesystem::temp_directory_path());
  int status = 0;
  {
    Dispatcher dispatcher(table, app);
    std::atomic<bool> sampling{true};
    std::atomic<int> peak{threads_now()};
    const int before = peak;
    std::thread sampler([&] {
      while (sampling) {
        int now = threads_now();
        if (now > peak) peak = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });

    Tally calls;
    for (int i = 0; i < kCommands; ++i) {
      route_command(dispatcher, Call("get_customer_groups", Json::object(), std::make_unique<TallyResponder>(calls)));
    }
    std::this_thread::sleep_for(kRelayHolds);
    int answered_while_held = calls.answers - calls.refused;
    int held = relay.held();
    relay.let_go();
    bool all = calls.wait_for(kCommands, kAnswersWithin);
    sampling = false;
    sampler.join();

    bool met = all && peak < kThreadGoal && answered_while_held == 0;
    std::printf("%d commands against a silent relay (%d connections held, %d threads before): peak %d threads, goal < %d\n",
                kCommands, held, before, peak.load(), kThreadGoal);
    std::printf("once the relay let go: %d of %d answered (%d refused at once as could not be started, "
                "%d answered while the relay held) %s\n",
                calls.answers, kCommands, calls.refused, answered_while_held, met ? "met" : "MISSED");
    if (!met) status = 1;
  }
  return status;
}

}  // namespace
}  // namespace velloran::bench

int main() {
  int store = velloran::bench::store_flood();
  std::printf("\n");
  int commands = velloran::bench::command_flood();
  return store != 0 ? store : commands;
}
