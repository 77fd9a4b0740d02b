/*
 * Tests the command dispatcher. The fixture routes each named call through route_command into a
 * fresh Answers collector, and each test first installs bodies in the shared CommandTable. The
 * tests pin the answer envelopes, {"ok":true,"value":…} or {"ok":false,"error":…}. They also check
 * that the three codex commands run and answer on the caller's thread, that customer commands go
 * to a fixed set of workers with a bounded queue, and that every call is answered exactly once.
 * CommandPool, Call and CommandTable are also tested on their own.
 */
#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "shell/support/fake_responder.h"

namespace velloran {
namespace {

using testing::Answers;
using testing::responder_for;

// Fields are built in declaration order, so table_ and app_ exist before dispatcher_, which is
// built from both; moving dispatcher_ above them would hand it unbuilt members.
class DispatcherTest : public ::testing::Test {
 protected:
  // Routes one call and returns its answers' collector.
  std::shared_ptr<Answers> send(const std::string& name, Json args = Json::object()) {
    // The collector is held by shared pointer and passed to responder_for, so the test and the
    // responder can both reach it when a worker answers after send has returned.
    auto answers = std::make_shared<Answers>();
    route_command(dispatcher_, Call(name, std::move(args), responder_for(answers)));
    return answers;
  }

  CommandTable table_;
  AppHandle app_{std::filesystem::path("/nonexistent/app-data")};
  Dispatcher dispatcher_{table_, app_};
};

// Each known name reaches its body. Each near miss is reported as not found: a change of case, a
// leading or trailing space, a trailing NUL byte, a longer name or an empty one.
TEST_F(DispatcherTest, NamesMatchOnlyByExactBytes) {
  for (const CommandName& command : kCommandNames) {
    table_.set_body(command.name, [](const AppHandle&, const Json&) { return CommandAnswer::resolve("null"); });
  }
  for (const CommandName& command : kCommandNames) {
    auto answers = send(std::string(command.name));
    ASSERT_TRUE(answers->wait_for(1)) << command.name;
    EXPECT_EQ(answers->snapshot()[0].envelope, R"({"ok":true,"value":null})") << command.name;
  }
  const std::string near_misses[] = {"Get_usage", "get_usage ", " get_usage", "get_usage_detail", "GET_USAGE", "",
                                     std::string("get_usage\0", 10), "plugin:store|load", "get_usage_details_"};
  for (const std::string& name : near_misses) {
    auto answers = send(name);
    ASSERT_TRUE(answers->wait_for(1));
    std::string expected;
    // The expected error text is quoted with the same JSON string escaping, so names holding a NUL
    // or spaces compare in their escaped form.
    append_json_string(expected, "Command " + name + " not found");
    EXPECT_EQ(answers->snapshot()[0].envelope, R"({"ok":false,"error":)" + expected + "}") << name;
  }
}

// A known name with no body set is rejected as unavailable rather than not found. This is checked
// for a command on the worker path and for a codex command.
TEST_F(DispatcherTest, CommandWithoutBodyRejectsNamingIt) {
  for (const char* name : {"get_usage", "apply_codex_config"}) {
    auto answers = send(name);
    ASSERT_TRUE(answers->wait_for(1));
    EXPECT_EQ(answers->snapshot()[0].envelope,
              std::string(R"({"ok":false,"error":"Command )") + name + R"( is not available in this build"})");
  }
}

TEST_F(DispatcherTest, AnswerTextPassesThroughUntouched) {
  // Key order and float form are the body's; the dispatcher must not re-write them.
  const std::string result = R"({"success":true,"status":200,"reason":null,"usage":{"quota":1500.0,"used":1e+16}})";
  table_.set_body("get_usage", [&](const AppHandle&, const Json&) { return CommandAnswer::resolve(result); });
  table_.set_body("apply_codex_config",
                  [](const AppHandle&, const Json&) { return CommandAnswer::reject_text("CODEX_X: 失败。"); });
  auto a = send("get_usage");
  auto b = send("apply_codex_config");
  // Only a is waited for: apply_codex_config answers inside route_command, so b is already
  // complete.
  ASSERT_TRUE(a->wait_for(1));
  EXPECT_EQ(a->snapshot()[0].envelope, R"({"ok":true,"value":)" + result + "}");
  EXPECT_EQ(b->snapshot()[0].envelope, R"({"ok":false,"error":"CODEX_X: 失败。"})");
}

// For each codex command, the body and the responder both run on the test thread, and the single
// answer exists as soon as send returns.
TEST_F(DispatcherTest, CodexCommandsRunOnTheCallingThreadAndAnswerBeforeReturning) {
  std::thread::id ran_on;
  for (const char* name : {"apply_codex_config", "diagnose_codex_config", "restore_official_codex_config"}) {
    table_.set_body(name, [&](const AppHandle&, const Json&) {
      ran_on = std::this_thread::get_id();
      return CommandAnswer::resolve("{}");
    });
    auto answers = send(name);
    auto list = answers->snapshot();  // no waiting: answered inside route_command
    ASSERT_EQ(list.size(), 1u) << name;
    EXPECT_EQ(ran_on, std::this_thread::get_id()) << name;
    EXPECT_EQ(list[0].thread, std::this_thread::get_id()) << name;
  }
}

// Every customer-kind name must run its body on some other thread. caller is copied into the
// lambda, and same_thread is atomic because a worker writes it and this thread reads it after
// wait_for.
TEST_F(DispatcherTest, CustomerCommandsRunOffTheCallingThread) {
  for (const CommandName& command : kCommandNames) {
    if (command.kind != CommandKind::kCustomer) continue;
    std::atomic<bool> same_thread{true};
    auto caller = std::this_thread::get_id();
    table_.set_body(command.name, [&, caller](const AppHandle&, const Json&) {
      same_thread = std::this_thread::get_id() == caller;
      return CommandAnswer::resolve("null");
    });
    auto answers = send(std::string(command.name));
    ASSERT_TRUE(answers->wait_for(1)) << command.name;
    EXPECT_FALSE(same_thread) << command.name;
  }
}

TEST_F(DispatcherTest, SlowCustomerCallDoesNotDelayAnother) {
  // The first call waits until the second has finished; run one at a time,
  // this would never end.
  std::promise<void> second_done;
  // The future is shared so the slow body can wait on it from a worker. The ten-second limit turns
  // a deadlock into a "timed out" value, which the final check catches, instead of a suite that
  // never ends.
  std::shared_future<void> second_done_future = second_done.get_future().share();
  table_.set_body("get_usage", [&](const AppHandle&, const Json& args) {
    if (args.value("which", "") == "slow") {
      if (second_done_future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        return CommandAnswer::resolve("\"timed out\"");
      }
      return CommandAnswer::resolve("\"slow\"");
    }
    return CommandAnswer::resolve("\"fast\"");
  });
  // The slow call is sent first, so the fast one can only finish if another worker takes it while
  // the first worker is blocked.
  auto slow = send("get_usage", Json{{"which", "slow"}});
  auto fast = send("get_usage", Json{{"which", "fast"}});
  ASSERT_TRUE(fast->wait_for(1));
  // The slow call is released only after fast has answered, which shows that the two ran at the
  // same time.
  second_done.set_value();
  ASSERT_TRUE(slow->wait_for(1));
  EXPECT_EQ(fast->snapshot()[0].envelope, R"({"ok":true,"value":"fast"})");
  EXPECT_EQ(slow->snapshot()[0].envelope, R"({"ok":true,"value":"slow"})");
}

// Threads of this process now.
size_t process_threads() {
  size_t threads = 0;
  // On Linux, /proc/self/task holds one entry for each thread of the process.
  for (auto& entry : std::filesystem::directory_iterator("/proc/self/task")) threads += entry.exists();
  return threads;
}

// Blocks every worker on the relay, fills the waiting queue, and sends 20 calls beyond it. Those
// 20 must be refused at once, no threads beyond the workers may appear, and after release each
// held call gets its own index back in a single answer.
TEST_F(DispatcherTest, FloodOfBlockedCallsUsesTheFixedWorkersAndRefusesPastTheQueue) {
  // Shared with the bodies, which may outlive this test's frame if it stops early.
  struct Relay {
    std::mutex mu;
    std::condition_variable cv;
    bool let_go = false;
    std::vector<int> started;
    size_t started_count() {
      std::lock_guard<std::mutex> lock(mu);
      return started.size();
    }
    void release() {
      std::lock_guard<std::mutex> lock(mu);
      let_go = true;
      cv.notify_all();
    }
  };
  auto relay = std::make_shared<Relay>();
  // Releases the relay when the test leaves scope, including through a failed ASSERT, so no worker
  // stays blocked for the rest of the suite.
  struct ReleaseAtEnd {
    std::shared_ptr<Relay> relay;
    ~ReleaseAtEnd() { relay->release(); }
  } release_at_end{relay};
  // Each body records its index under the mutex before it blocks; that list is how the test counts
  // running calls. An absent "i" is recorded as -1.
  table_.set_body("get_usage", [relay](const AppHandle&, const Json& args) {
    std::unique_lock<std::mutex> lock(relay->mu);
    relay->started.push_back(args.value("i", -1));
    relay->cv.wait(lock, [&] { return relay->let_go; });
    return CommandAnswer::resolve(std::to_string(args.value("i", -1)));
  });
  // Counted before the first call; the check after the flood allows at most kCommandWorkers
  // threads beyond this number.
  const size_t before = process_threads();
  // queued is how many calls can be held at once, running or waiting. With, say, 4 workers and 16
  // waiting slots, calls 0 to 19 are held and calls 20 to 39 are refused.
  const size_t queued = kCommandWorkers + kMaxWaitingCommands;
  const size_t calls = queued + 20;
  std::vector<std::shared_ptr<Answers>> answers;
  // The first calls take every worker; the rest wait, or find the queue full.
  for (size_t i = 0; i < kCommandWorkers; ++i) answers.push_back(send("get_usage", Json{{"i", i}}));
  // Polls for up to about five seconds, in 5 ms steps, until each worker has started a body. Calls
  // sent while a worker had not yet taken its first call would find one less free slot in the
  // queue, so the refused range would shift.
  for (int tries = 0; tries < 1000 && relay->started_count() < kCommandWorkers; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (size_t i = kCommandWorkers; i < calls; ++i) answers.push_back(send("get_usage", Json{{"i", i}}));

  // Past the queue, calls are answered at once; the rest wait for the relay.
  for (size_t i = queued; i < calls; ++i) {
    ASSERT_TRUE(answers[i]->wait_for(1)) << i;
    EXPECT_EQ(answers[i]->snapshot()[0].envelope, R"({"ok":false,"error":"Command get_usage could not be started"})");
  }
  // The pause gives any extra thread time to appear before threads are counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LE(process_threads(), before + kCommandWorkers);
  EXPECT_EQ(relay->started_count(), kCommandWorkers) << "as many run as there are workers";
  // Held calls have no answer yet: none was refused, and none was answered early.
  for (size_t i = 0; i < queued; ++i) EXPECT_TRUE(answers[i]->snapshot().empty()) << i;

  relay->release();
  for (size_t i = 0; i < queued; ++i) {
    ASSERT_TRUE(answers[i]->wait_for(1)) << i;
    EXPECT_EQ(answers[i]->snapshot()[0].envelope, R"({"ok":true,"value":)" + std::to_string(i) + "}");
  }
  // The pause after the last answer lets a late second answer to any call show up in the size
  // check.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (auto& a : answers) EXPECT_EQ(a->snapshot().size(), 1u);
  // Afterwards a call runs again.
  auto later = send("get_usage", Json{{"i", 7}});
  ASSERT_TRUE(later->wait_for(1));
  EXPECT_EQ(later->snapshot()[0].envelope, R"({"ok":true,"value":7})");
}

// A throwing body yields one rejection that names only the command; the exception's message is not
// passed on. This is checked on the worker path and for a codex command, and the pause gives a
// second answer time to appear if one were sent.
TEST_F(DispatcherTest, ThrowingBodyIsRejectedOnceAndTheProcessLives) {
  for (const char* name : {"get_usage", "diagnose_codex_config"}) {
    table_.set_body(name, [](const AppHandle&, const Json&) -> CommandAnswer {
      throw std::runtime_error("secret card code 1234");
    });
    auto answers = send(name);
    ASSERT_TRUE(answers->wait_for(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto list = answers->snapshot();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].envelope, std::string(R"({"ok":false,"error":"Command )") + name + R"( failed unexpectedly"})");
  }
}

// No wait is needed: restore_official_codex_config is a codex command, so its body has run before
// route_command returns. The body gets the arguments as sent and the AppHandle the dispatcher was
// given, whose folder comes back unchanged.
TEST_F(DispatcherTest, BodiesReceiveTheArgumentsAndTheHandle) {
  Json seen;
  std::string folder;
  table_.set_body("restore_official_codex_config", [&](const AppHandle& app, const Json& args) {
    seen = args;
    folder = app.application_data_folder().value().string();
    return CommandAnswer::resolve("null");
  });
  auto answers = send("restore_official_codex_config", Json{{"app", 1}, {"x", "y"}});
  EXPECT_EQ(seen, (Json{{"app", 1}, {"x", "y"}}));
  EXPECT_EQ(folder, "/nonexistent/app-data");
}

// One worker and five waiting slots; the waiting calls must run first in, first out.
TEST(CommandPoolTest, WaitingCallsRunInTheOrderTheyArrived) {
  std::mutex mu;
  std::condition_variable cv;
  bool let_go = false;
  std::vector<int> ran;
  {
    // The arguments are the worker count, the number of waiting slots, and the function a worker
    // runs on each call it takes. ran is read only after the pool's scope has ended.
    CommandPool pool(1, 5, [&](Call& call) {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return let_go; });
      ran.push_back(call.args().value("i", -1));
      call.resolve("null");
    });
    std::vector<std::shared_ptr<Answers>> answers;
    // One runs and five wait; the seventh finds the queue full and is left to the caller.
    for (int i = 0; i < 7; ++i) {
      answers.push_back(std::make_shared<Answers>());
      Call call("get_usage", Json{{"i", i}}, responder_for(answers.back()));
      // After submit, a taken call reports answered() on the caller's side, so the local object
      // sends nothing more. A refused call is still unanswered, and it rejects itself with "ended
      // without an answer" when it goes out of scope at the end of the iteration.
      bool taken = pool.submit(call);
      // The first is taken off the queue by the worker before the others arrive.
      if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Call 0 is running, calls 1 to 5 fill the five slots, and call 6 finds no room, hence i <
      // 6.
      EXPECT_EQ(taken, i < 6) << i;
      EXPECT_EQ(call.answered(), taken) << i << ": a refused call stays with the caller";
    }
    EXPECT_EQ(pool.threads(), 1u);
    {
      std::lock_guard<std::mutex> lock(mu);
      let_go = true;
      cv.notify_all();
    }
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(answers[i]->wait_for(1)) << i;
  }
  // The order 0 to 5 shows that the single worker took the waiting calls oldest first.
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// Only the first resolve or reject reaches the responder; the later calls and the destructor add
// nothing.
TEST(CallTest, AnswersExactlyOnce) {
  auto answers = std::make_shared<Answers>();
  {
    Call call("get_usage", Json::object(), responder_for(answers));
    call.resolve("1");
    call.reject("\"again\"");
    call.resolve("2");
  }
  EXPECT_EQ(answers->snapshot().size(), 1u);
  EXPECT_EQ(answers->snapshot()[0].envelope, R"({"ok":true,"value":1})");
}

// A Call destroyed without an answer rejects itself with a message naming the command, so the page
// is never left waiting.
TEST(CallTest, DroppedCallIsRejected) {
  auto answers = std::make_shared<Answers>();
  { Call call("get_usage", Json::object(), responder_for(answers)); }
  ASSERT_EQ(answers->snapshot().size(), 1u);
  EXPECT_EQ(answers->snapshot()[0].envelope, R"({"ok":false,"error":"Command get_usage ended without an answer"})");
}

// set_body reports whether the name is one of kCommandNames and stores nothing for any other name;
// body() gives nullptr for an unknown name. The list holds sixteen names, three of them of kind
// kCodex.
TEST(CommandTableTest, AcceptsOnlyTheSixteenNames) {
  CommandTable table;
  EXPECT_TRUE(table.set_body("get_usage", [](const AppHandle&, const Json&) { return CommandAnswer::resolve("1"); }));
  EXPECT_FALSE(table.set_body("get_usage2", [](const AppHandle&, const Json&) { return CommandAnswer::resolve("1"); }));
  EXPECT_NE(table.body("get_usage"), nullptr);
  EXPECT_EQ(table.body("get_usage2"), nullptr);
  EXPECT_EQ(kCommandNames.size(), 16u);
  int codex = 0;
  for (const CommandName& c : kCommandNames) codex += c.kind == CommandKind::kCodex;
  EXPECT_EQ(codex, 3);
}

}  // namespace
}  // namespace velloran
