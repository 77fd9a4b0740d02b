#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "shell/support/fake_responder.h"

namespace velloran {
namespace {

using testing::Answers;
using testing::responder_for;

class DispatcherTest : public ::testing::Test {
 protected:
  // Routes one call and returns its answers' collector.
  std::shared_ptr<Answers> send(const std::string& name, Json args = Json::object()) {
    auto answers = std::make_shared<Answers>();
    route_command(dispatcher_, Call(name, std::move(args), responder_for(answers)));
    return answers;
  }

  CommandTable table_;
  AppHandle app_{std::filesystem::path("/nonexistent/app-data")};
  Dispatcher dispatcher_{table_, app_};
};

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
    append_json_string(expected, "Command " + name + " not found");
    EXPECT_EQ(answers->snapshot()[0].envelope, R"({"ok":false,"error":)" + expected + "}") << name;
  }
}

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
  ASSERT_TRUE(a->wait_for(1));
  EXPECT_EQ(a->snapshot()[0].envelope, R"({"ok":true,"value":)" + result + "}");
  EXPECT_EQ(b->snapshot()[0].envelope, R"({"ok":false,"error":"CODEX_X: 失败。"})");
}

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
  auto slow = send("get_usage", Json{{"which", "slow"}});
  auto fast = send("get_usage", Json{{"which", "fast"}});
  ASSERT_TRUE(fast->wait_for(1));
  second_done.set_value();
  ASSERT_TRUE(slow->wait_for(1));
  EXPECT_EQ(fast->snapshot()[0].envelope, R"({"ok":true,"value":"fast"})");
  EXPECT_EQ(slow->snapshot()[0].envelope, R"({"ok":true,"value":"slow"})");
}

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

TEST(CallTest, DroppedCallIsRejected) {
  auto answers = std::make_shared<Answers>();
  { Call call("get_usage", Json::object(), responder_for(answers)); }
  ASSERT_EQ(answers->snapshot().size(), 1u);
  EXPECT_EQ(answers->snapshot()[0].envelope, R"({"ok":false,"error":"Command get_usage ended without an answer"})");
}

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
