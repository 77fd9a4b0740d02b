/*
 * Tests route_page_message, which parses one JSON message from the page and answers it through a
 * responder. "command" messages go to the Dispatcher; "plugin" messages go to the store or the
 * opener once the operation is allowed. The fixture wires a real Dispatcher, in which get_usage
 * echoes its arguments, a StoreService in a temporary folder, and an opener stub that records each
 * URL instead of opening it.
 */
#include "shell/page_router.h"

#include <gtest/gtest.h>

#include "shell/support/fake_responder.h"
#include "shell/support/temp_dir.h"

namespace velloran {
namespace {

using testing::Answers;

class PageRouterTest : public ::testing::Test {
 protected:
  PageRouterTest() {
    // get_usage writes its arguments back as JSON, so each answer shows exactly what the router
    // passed on.
    table_.set_body("get_usage", [](const AppHandle&, const Json& args) { return CommandAnswer::resolve(write_json(args)); });
  }

  // Sends one message and returns its one answer.
  std::string send(std::string_view text) {
    auto answers = std::make_shared<Answers>();
    route_page_message(text, testing::responder_for(answers), services_);
    EXPECT_TRUE(answers->wait_for(1));
    // After the first answer, a short pause lets a second answer arrive so the size check can
    // count it.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto list = answers->snapshot();
    EXPECT_EQ(list.size(), 1u) << text;
    return list.empty() ? "" : list[0].envelope;
  }

  testing::TempDir dir_;
  CommandTable table_;
  AppHandle app_{dir_.path()};
  Dispatcher dispatcher_{table_, app_};
  // The store lives in an app subfolder of the temporary folder, with codex-active-account among
  // the names the page may not use.
  StoreService store_{dir_.path() / "app", {"codex-active-account"}};
  std::vector<std::string> opened_;
  // The stub returns an empty Status, which the router answers as success, and records each URL
  // for the final check in OpenerChecksTheUrlAgain.
  PageServices services_{dispatcher_, store_, [this](const std::string& url) -> Status {
                           opened_.push_back(url);
                           return {};
                         }};
};

TEST_F(PageRouterTest, CommandsReachTheDispatcher) {
  struct Case {
    const char* message;
    const char* answer;
  };
  // A missing "args" becomes an empty object, a non-object "args" is passed on as it is, and when
  // "args" appears twice the last one wins.
  const Case cases[] = {
      {R"({"kind":"command","cmd":"get_usage","args":{"request":{"accountId":"a"}}})",
       R"({"ok":true,"value":{"request":{"accountId":"a"}}})"},
      {R"({"kind":"command","cmd":"get_usage"})", R"({"ok":true,"value":{}})"},
      {R"({"kind":"command","cmd":"get_usage","args":[1]})", R"({"ok":true,"value":[1]})"},
      {R"({"kind":"command","cmd":"nope","args":{}})", R"({"ok":false,"error":"Command nope not found"})"},
      {R"({"kind":"command","cmd":"get_usage","args":{"request":{"accountId":"a"}},"args":{"x":1}})",
       R"({"ok":true,"value":{"x":1}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(send(c.message), c.answer) << c.message;
}

TEST_F(PageRouterTest, MalformedMessagesAreRejected) {
  // Empty text, non-JSON, a non-object, a missing or unknown kind, a missing or non-string cmd,
  // and a plugin message without op all get the same generic error.
  const char* messages[] = {"", "not json", "[]", "{}", R"({"kind":"other"})", R"({"kind":"command"})",
                            R"({"kind":"command","cmd":5})", R"({"kind":"plugin","plugin":"store"})"};
  for (const char* message : messages) {
    EXPECT_EQ(send(message), R"({"ok":false,"error":"malformed bridge message"})") << message;
  }
}

TEST_F(PageRouterTest, StoreLoadGetSetRoundTrip) {
  // get reports exists apart from value. A path with a directory part, and an operation outside
  // the allowed list, are refused with their own messages. The file on disk at the end was written
  // by the set.
  const std::pair<const char*, const char*> steps[] = {
      {R"({"kind":"plugin","plugin":"store","op":"load","args":{"path":"customer-session.json","autoSave":true}})",
       R"({"ok":true,"value":null})"},
      {R"({"kind":"plugin","plugin":"store","op":"get","args":{"path":"customer-session.json","key":"device-id"}})",
       R"({"ok":true,"value":{"exists":false,"value":null}})"},
      {R"({"kind":"plugin","plugin":"store","op":"set","args":{"path":"customer-session.json","key":"device-id","value":"d-1"}})",
       R"({"ok":true,"value":null})"},
      {R"({"kind":"plugin","plugin":"store","op":"get","args":{"path":"customer-session.json","key":"device-id"}})",
       R"({"ok":true,"value":{"exists":true,"value":"d-1"}})"},
      {R"({"kind":"plugin","plugin":"store","op":"load","args":{"path":"../customer-session.json","autoSave":true}})",
       R"({"ok":false,"error":"store path must be a plain file name"})"},
      {R"({"kind":"plugin","plugin":"store","op":"clear","args":{"path":"customer-session.json"}})",
       R"({"ok":false,"error":"plugin operation store.clear is not allowed"})"},
  };
  for (const auto& [message, answer] : steps) EXPECT_EQ(send(message), answer) << message;
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "app" / "customer-session.json"));
}

// kMaxPageMessageBytes is inclusive. A message of exactly that length is parsed and reaches the
// store, which refuses the value as too large without creating the file. One byte more is refused
// as malformed before it is read.
TEST_F(PageRouterTest, LongMessageIsRefusedUnread) {
  // A store set of exactly the longest text that is read, and one byte more.
  const std::string head = R"({"kind":"plugin","plugin":"store","op":"set","args":{"path":"customer-session.json","key":"k","value":")";
  const std::string tail = "\"}}";
  std::string value(kMaxPageMessageBytes - head.size() - tail.size(), 'x');
  std::string path = (dir_.path() / "app" / "customer-session.json").string();
  EXPECT_EQ(send(head + value + tail), R"({"ok":false,"error":"cannot write )" + path + R"(: File too large"})");
  EXPECT_EQ(send(head + value + "x" + tail), R"({"ok":false,"error":"malformed bridge message"})");
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The router checks each URL itself: refused URLs never reach the stub, and open_path is denied by
// the plugin list, so only the two allowed URLs are recorded.
TEST_F(PageRouterTest, OpenerChecksTheUrlAgain) {
  EXPECT_EQ(send(R"({"kind":"plugin","plugin":"opener","op":"open_url","args":{"url":"https://example.com/a"}})"),
            R"({"ok":true,"value":null})");
  EXPECT_EQ(send(R"({"kind":"plugin","plugin":"opener","op":"open_url","args":{"url":"mailto:x@qq.com"}})"),
            R"({"ok":true,"value":null})");
  for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "ftp://example.com/"}) {
    std::string message = std::string(R"({"kind":"plugin","plugin":"opener","op":"open_url","args":{"url":")") + url + "\"}}";
    EXPECT_EQ(send(message), R"({"ok":false,"error":"URL is not allowed for the opener"})");
  }
  EXPECT_EQ(send(R"({"kind":"plugin","plugin":"opener","op":"open_path","args":{"path":"/bin/sh"}})"),
            R"({"ok":false,"error":"plugin operation opener.open_path is not allowed"})");
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://example.com/a", "mailto:x@qq.com"}));
}

}  // namespace
}  // namespace velloran
