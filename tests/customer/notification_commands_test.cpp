// get_notifications and mark_notifications_read against the test relay, and
// the form in which each notification id travels.
#include "customer/notification_commands.h"

#include <gtest/gtest.h>

#include "customer/support/account_commands_fixture.h"

namespace velloran {
namespace {

using test_relay::ScriptedResponse;

// Tests the notification commands against the test relay. notification_id_value turns each id text
// into a JSON number or a JSON string. mark_notifications_read checks its count of 1 to 100 ids
// before any access to the credential store, and the tests also cover which relay answers count as
// success. get_notifications reshapes the listed items with text ids. The last test ties the two
// together: ids listed as texts go back to the relay in the form the relay first sent them.
constexpr const char* kNotifications = "api/notifications";
constexpr const char* kRead = "api/notifications/read";

// A number only for one optional leading plus followed by ASCII digits whose value fits in 64 bits
// unsigned; leading zeros are dropped, so "000018446744073709551615" gives 18446744073709551615,
// while 18446744073709551616, one past the limit, stays text, as do minus signs, spaces,
// exponents, hex and full-width digits.
TEST(NotificationIdValue, DigitTextsTravelAsNumbersAndEverythingElseAsText) {
  struct Case {
    const char* id;
    const char* json;
  };
  const Case cases[] = {
      {"12", "12"},
      {"007", "7"},
      {"+5", "5"},
      {"0", "0"},
      {"+0", "0"},
      {"18446744073709551615", "18446744073709551615"},
      {"000018446744073709551615", "18446744073709551615"},
      {"-5", R"("-5")"},
      {"+", R"("+")"},
      {"-", R"("-")"},
      {"", R"("")"},
      {" 12", R"(" 12")"},
      {"12 ", R"("12 ")"},
      {"1e3", R"("1e3")"},
      {"0x10", R"("0x10")"},
      {"++5", R"("++5")"},
      {"+-5", R"("+-5")"},
      {"18446744073709551616", R"("18446744073709551616")"},
      {"99999999999999999999", R"("99999999999999999999")"},
      {"１２", R"("１２")"},
      {"n-1", R"("n-1")"},
  };
  for (const Case& c : cases) EXPECT_EQ(write_json(notification_id_value(c.id)), c.json) << c.id;
}

TEST_F(AccountCommandsTest, MarkReadTakesOneToOneHundredIdsCheckedBeforeTheStore) {
  struct Case {
    const char* name;
    size_t count;
    bool accepted;
  };
  const Case cases[] = {{"none", 0, false}, {"one", 1, true}, {"a hundred", 100, true}, {"101", 101, false}};
  store_session(relay_session());
  for (const Case& c : cases) {
    // Empty texts and duplicates count like any id.
    ReadNotificationsRequest request{kAccount, std::vector<std::string>(c.count, "")};
    std::string result = mark_notifications_read(services(), request);
    if (c.accepted) {
      EXPECT_EQ(result, R"({"success":true,"status":200,"code":0,"reason":null})") << c.name;
    } else {
      EXPECT_EQ(result, R"({"success":false,"status":400,"code":400,"reason":"INVALID_REQUEST"})") << c.name;
    }
  }
  // Only the one-id and hundred-id requests reach the relay.
  EXPECT_EQ(relay->count("POST", kRead), 2);

  // The count wins over an account id the store refuses, without touching the store.
  int reads = credentials.reads;
  int connects = credentials.connects;
  for (size_t count : {size_t{0}, size_t{101}}) {
    for (const char* account : {"bad_id", "no-such-account", ""}) {
      EXPECT_EQ(mark_notifications_read(services(), {account, std::vector<std::string>(count, "1")}),
                R"({"success":false,"status":400,"code":400,"reason":"INVALID_REQUEST"})")
          << account << " " << count;
    }
  }
  EXPECT_EQ(credentials.reads, reads);
  EXPECT_EQ(credentials.connects, connects);
}

TEST_F(AccountCommandsTest, MarkReadSendsEachIdInOrderAsNumberOrText) {
  store_session(relay_session());
  mark_notifications_read(services(), {kAccount, {"3", "n-1", "007", "-5", "3", "", "+42"}});
  auto requests = relay->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/relay/api/notifications/read");
  // Order and duplicates are kept: "007" and "+42" become 7 and 42, while "n-1", "-5" and ""
  // travel as strings.
  EXPECT_EQ(requests[0].body, R"({"notification_ids":[3,"n-1",7,"-5",3,"",42]})");
  EXPECT_EQ(requests[0].header("Content-Type").value_or(""), "application/json");
  EXPECT_EQ(requests[0].header("Authorization").value_or(""), "Bearer access-1");
}

TEST_F(AccountCommandsTest, MarkReadNeedsNoPayload) {
  struct Case {
    const char* name;
    ScriptedResponse response;
    std::string expected;
  };
  // A 2xx answer succeeds whatever its data holds; the 202 row's result has no code because the
  // answer had none, and a 204 with no body at all is INVALID_RESPONSE.
  const Case cases[] = {
      {"no data member", ScriptedResponse::json(200, Json{{"code", 0}}),
       R"({"success":true,"status":200,"code":0,"reason":null})"},
      {"data null", ScriptedResponse::json(200, Json{{"code", 0}, {"data", nullptr}}),
       R"({"success":true,"status":200,"code":0,"reason":null})"},
      {"data of any form", ScriptedResponse::json(202, Json{{"data", "done"}}),
       R"({"success":true,"status":202,"reason":null})"},
      {"204 without body", ScriptedResponse::text(204, "", ""),
       R"({"success":false,"status":204,"reason":"INVALID_RESPONSE"})"},
  };
  store_session(relay_session());
  for (const Case& c : cases) {
    relay->script("POST", kRead, c.response);
    EXPECT_EQ(mark_notifications_read(services(), {kAccount, {"1"}}), c.expected) << c.name;
  }
}

TEST_F(AccountCommandsTest, NotificationsComeWithTextIds) {
  struct Case {
    const char* name;
    const char* data;
    std::string expected;
  };
  // Items whose id is null or empty are dropped, other ids become text (2.5 becomes "2.5"),
  // created_at becomes time, and missing fields take the defaults shown; a read flag given as text
  // fails the whole answer.
  const Case cases[] = {
      {"mixed ids",
       R"({"items":[{"id":3,"title":"维护","content":"今晚","created_at":"2025-01-01","read":true},)"
       R"({"id":"n-1"},{"id":null,"title":"dropped"},{"id":"","title":"dropped"},{"id":2.5,"read":false}]})",
       R"({"success":true,"status":200,"code":0,"reason":null,"items":[)"
       R"({"id":"3","title":"维护","content":"今晚","time":"2025-01-01","read":true},)"
       R"({"id":"n-1","title":"通知","content":"","time":null,"read":false},)"
       R"({"id":"2.5","title":"通知","content":"","time":null,"read":false}]})"},
      {"empty list", R"({"items":[]})", R"({"success":true,"status":200,"code":0,"reason":null,"items":[]})"},
      {"read as text", R"({"items":[{"id":1,"read":"true"}]})",
       R"({"success":false,"status":200,"code":0,"reason":"INVALID_RESPONSE","items":null})"},
      {"data null", "null", R"({"success":false,"status":200,"code":0,"reason":"INVALID_RESPONSE","items":null})"},
  };
  store_session(relay_session());
  for (const Case& c : cases) {
    relay->script("GET", kNotifications,
                  ScriptedResponse::text(200, std::string(R"({"code":0,"data":)") + c.data + "}", "application/json"));
    EXPECT_EQ(get_notifications(services(), {kAccount}), c.expected) << c.name;
  }
}

TEST_F(AccountCommandsTest, NotificationIdsGoBackAsTheRelaySentThem) {
  // Ids listed by get_notifications are texts; marking them read sends the
  // relay's own form again: numbers as numbers, texts as texts.
  store_session(relay_session());
  // The largest 64-bit unsigned id round-trips: listed as text, then sent back as the same number.
  relay->script(
      "GET", kNotifications,
      ScriptedResponse::text(200, R"({"code":0,"data":{"items":[{"id":18446744073709551615},{"id":"n-7"},{"id":42}]}})",
                             "application/json"));
  std::string listed = get_notifications(services(), {kAccount});
  Json items = parse_json(listed).value()["items"];
  std::vector<std::string> ids;
  for (const Json& item : items) ids.push_back(item["id"].get<std::string>());
  EXPECT_EQ(ids, (std::vector<std::string>{"18446744073709551615", "n-7", "42"}));

  mark_notifications_read(services(), {kAccount, ids});
  EXPECT_EQ(relay->requests().back().body, R"({"notification_ids":[18446744073709551615,"n-7",42]})");
}

}  // namespace
}  // namespace velloran
