// Page items made from relay records, their JSON forms and the failure
// builders.
#include <gtest/gtest.h>

#include "relay/failure_results.h"
#include "relay/page_items.h"

namespace velloran {
namespace {

// Tests how relay records become page items, how those items are written as JSON, and how failure
// results are built. Raw records go through notification_items, usage_detail_items,
// usage_from_data, group_item and api_key_item. The resulting items are written in two ways: by
// building an OrderedJson tree and calling write_json, or by append_json straight into a string.
// The tests hold both writers to the same text. The notification helper here makes a raw
// notification whose id is parsed from JSON text and whose other fields stay unset.
RawNotification notification(const char* id_json) {
  RawNotification raw;
  raw.id = parse_json(id_json).value();
  return raw;
}

// Numeric ids are kept as their text (42, 7.5). A null id, a boolean id or an empty-string id
// drops its whole record. A missing title gets the default title, but an empty title is kept as
// given. Missing content becomes empty, missing read becomes false, and a missing time stays none.
TEST(PageItems, NotificationsFillDefaultsAndDropIdsWithoutText) {
  std::vector<RawNotification> raw;
  raw.push_back(notification("42"));
  raw.push_back(notification(R"("")"));
  RawNotification full = notification(R"("n-1")");
  full.title = "";
  full.content = "body";
  full.created_at = "2024-05-01 10:00";
  full.read = true;
  raw.push_back(full);
  raw.push_back(notification("null"));
  RawNotification unread = notification("7.5");
  unread.read = false;
  raw.push_back(unread);
  raw.push_back(notification("true"));

  std::vector<NotificationItem> items = notification_items(std::move(raw));
  std::vector<NotificationItem> expected = {
      {"42", "通知", "", std::nullopt, false},
      {"n-1", "", "body", "2024-05-01 10:00", true},
      {"7.5", "通知", "", std::nullopt, false},
  };
  EXPECT_EQ(items, expected);
}

// Usage details follow the same id rule, so an array or object id drops the record. Missing token
// counts become 0.0, and a missing time stays none.
TEST(PageItems, UsageDetailsFillDefaultsAndDropIdsWithoutText) {
  std::vector<RawUsageDetail> raw(4);
  raw[0].id = Json(1);
  raw[0].model = "m1";
  raw[1].id = Json::array();
  raw[1].model = "dropped";
  raw[2].id = Json("u-2");
  raw[2].model = "m2";
  raw[2].created_at = "t";
  raw[2].input_tokens = 1500.0;
  raw[2].output_tokens = 0.5;
  raw[3].id = Json::object();
  std::vector<UsageDetailItem> expected = {
      {"1", "m1", std::nullopt, 0.0, 0.0},
      {"u-2", "m2", "t", 1500.0, 0.5},
  };
  EXPECT_EQ(usage_detail_items(std::move(raw)), expected);
}

// A result needs a remaining value, taken from the record before the quota. The quota is the
// quota's limit if present, else the balance, else the remaining value. Used is the quota's own
// used value if given; otherwise it is quota minus remaining, floored at zero. For example,
// balance 50 and remaining 20 give used 30, while balance 10 and remaining 30 give used 0.
// hasQuota is set only when a limit exists, and isValid false gives none. The unit is the
// record's, then the quota's, then USD.
TEST(PageItems, UsageFromData) {
  auto quota = [](std::optional<double> limit, std::optional<double> used, std::optional<double> remaining,
                  std::optional<std::string> unit = std::nullopt) {
    return UsageQuota{limit, used, remaining, std::move(unit)};
  };
  const struct {
    const char* name;
    UsageData data;
    std::optional<UsageInfo> expected;
  } cases[] = {
      {"remaining alone", UsageData{.remaining = 20}, UsageInfo{20, 0, 20, false, "USD"}},
      {"balance and remaining", UsageData{.balance = 50, .remaining = 20}, UsageInfo{50, 30, 20, false, "USD"}},
      {"limit wins over balance", UsageData{.balance = 500, .remaining = 30, .quota = quota(100, {}, {})},
       UsageInfo{100, 70, 30, true, "USD"}},
      {"quota remaining and used as sent", UsageData{.quota = quota(100, 120, 10)},
       UsageInfo{100, 120, 10, true, "USD"}},
      {"remaining above the quota", UsageData{.balance = 10, .remaining = 30}, UsageInfo{10, 0, 30, false, "USD"}},
      {"record remaining before the quota's", UsageData{.remaining = 5, .quota = quota({}, {}, 9)},
       UsageInfo{5, 0, 5, false, "USD"}},
      {"isValid true", UsageData{.is_valid = true, .remaining = 1}, UsageInfo{1, 0, 1, false, "USD"}},
      {"isValid false", UsageData{.is_valid = false, .balance = 5, .remaining = 1, .quota = quota(5, 4, 1)},
       std::nullopt},
      {"no remaining anywhere", UsageData{.balance = 50, .quota = quota(100, 10, {})}, std::nullopt},
      {"nothing", UsageData{}, std::nullopt},
      {"record unit wins", UsageData{.remaining = 1, .unit = "CNY", .quota = quota({}, {}, {}, "PTS")},
       UsageInfo{1, 0, 1, false, "CNY"}},
      {"quota unit next", UsageData{.remaining = 1, .quota = quota({}, {}, {}, "PTS")},
       UsageInfo{1, 0, 1, false, "PTS"}},
      {"mode and plan copied", UsageData{.mode = "m", .plan_name = "Pro", .remaining = 2},
       UsageInfo{2, 0, 2, false, "USD", "m", "Pro"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(usage_from_data(c.data), c.expected);
  }
}

// The compact text that append_json writes for `item`.
template <class Item>
std::string text_of(const Item& item) {
  std::string out;
  append_json(out, item);
  return out;
}

// OrderedJson writes members in declaration order and always writes doubles with a fractional part
// (1.0, 1500.0). profile_to_json instead builds a map whose members come out sorted by key.
// Optional fields are written as null rather than left out.
TEST(PageItems, WritersUseDeclarationOrderAndTheFloatForm) {
  GroupItem group{3, "g", std::nullopt, "p", 1.0};
  CustomerProfile profile{7, "u", std::nullopt, true, false, true};
  const struct {
    const char* name;
    std::string written;
    std::string expected;
  } cases[] = {
      {"group", write_json(OrderedJson(group)),
       R"({"id":3,"name":"g","description":null,"platform":"p","rateMultiplier":1.0})"},
      {"key without group", write_json(OrderedJson(ApiKeyItem{5, std::nullopt})), R"({"id":5,"group":null})"},
      {"key with group", write_json(OrderedJson(ApiKeyItem{5, GroupItem{3, "g", "d", "p", 0.5}})),
       R"({"id":5,"group":{"id":3,"name":"g","description":"d","platform":"p","rateMultiplier":0.5}})"},
      {"notification", write_json(OrderedJson(NotificationItem{"1", "通知", "", std::nullopt, false})),
       R"({"id":"1","title":"通知","content":"","time":null,"read":false})"},
      {"usage detail", write_json(OrderedJson(UsageDetailItem{"u", "m", "t", 1500, 0})),
       R"({"id":"u","model":"m","createdAt":"t","inputTokens":1500.0,"outputTokens":0.0})"},
      {"usage info", write_json(OrderedJson(UsageInfo{100, 70, 30, true, "USD", std::nullopt, "Pro"})),
       R"({"quota":100.0,"used":70.0,"remaining":30.0,"hasQuota":true,"unit":"USD","mode":null,"planName":"Pro"})"},
      {"profile page form", write_json(OrderedJson(profile)),
       R"({"id":7,"username":"u","email":null,"email_verified":true,"binding_required":false,"can_bind_email":true})"},
      {"list of groups", write_json(OrderedJson(std::vector<GroupItem>{group, group})),
       R"([{"id":3,"name":"g","description":null,"platform":"p","rateMultiplier":1.0},)"
       R"({"id":3,"name":"g","description":null,"platform":"p","rateMultiplier":1.0}])"},
      {"profile as a map", write_json(profile_to_json(profile)),
       R"({"binding_required":false,"can_bind_email":true,"email":null,"email_verified":true,"id":7,"username":"u"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.written, c.expected);
  }
}

// append_json writes onto the end of an existing string and keeps what is already there, so items
// can be joined by hand into an array.
TEST(PageItems, AppendJsonWritesTheSameText) {
  GroupItem group{3, "g", "d", "p", 2.5};
  std::string out = "[";
  append_json(out, group);
  out += ",";
  append_json(out, ApiKeyItem{1, std::nullopt});
  out += ",";
  append_json(out, UsageInfo{1, 0, 1, false, "USD"});
  out += "]";
  EXPECT_EQ(out,
            R"([{"id":3,"name":"g","description":"d","platform":"p","rateMultiplier":2.5},{"id":1,"group":null},)"
            R"({"quota":1.0,"used":0.0,"remaining":1.0,"hasQuota":false,"unit":"USD","mode":null,"planName":null}])");

  // Every item, with texts that need escapes and floats of every form: the
  // straight text and the tree's text agree.
  const std::string odd = "q\"b\\s\n\x01李";
  // The text holds a quote, a backslash, a newline, a control byte and a non-ASCII character, so
  // the escaping of both writers is compared.
  GroupItem odd_group{-4, odd, odd, odd, 1.5e-7};
  const struct {
    const char* name;
    std::string appended;
    std::string from_tree;
  } items[] = {
      {"notification", text_of(NotificationItem{odd, odd, odd, odd, true}),
       write_json(OrderedJson(NotificationItem{odd, odd, odd, odd, true}))},
      {"notification without time", text_of(NotificationItem{"1", "t", "", std::nullopt, false}),
       write_json(OrderedJson(NotificationItem{"1", "t", "", std::nullopt, false}))},
      {"usage detail", text_of(UsageDetailItem{odd, odd, std::nullopt, 1e16, 0.1}),
       write_json(OrderedJson(UsageDetailItem{odd, odd, std::nullopt, 1e16, 0.1}))},
      {"usage detail with time", text_of(UsageDetailItem{"u", "m", odd, -0.0, 1500}),
       write_json(OrderedJson(UsageDetailItem{"u", "m", odd, -0.0, 1500}))},
      {"group", text_of(odd_group), write_json(OrderedJson(odd_group))},
      {"key with group", text_of(ApiKeyItem{INT64_MIN, odd_group}),
       write_json(OrderedJson(ApiKeyItem{INT64_MIN, odd_group}))},
      {"usage info", text_of(UsageInfo{1e300, 2.5, -1, true, odd, odd, odd}),
       write_json(OrderedJson(UsageInfo{1e300, 2.5, -1, true, odd, odd, odd}))},
      {"profile", text_of(CustomerProfile{INT64_MAX, odd, odd, false, true, false}),
       write_json(OrderedJson(CustomerProfile{INT64_MAX, odd, odd, false, true, false}))},
  };
  // Extremes such as INT64_MIN, -0.0, 1e16, 1.5e-7 and 1e300 check that both writers format
  // numbers identically.
  for (const auto& c : items) EXPECT_EQ(c.appended, c.from_tree) << c.name;
}

// group_item copies every field. api_key_item keeps only the id and the group, dropping the name
// and status.
TEST(PageItems, ItemsComeFromTheirRecords) {
  CustomerGroup group{3, "g", std::nullopt, "p", 1.5};
  EXPECT_EQ(group_item(group), (GroupItem{3, "g", std::nullopt, "p", 1.5}));
  EXPECT_EQ(api_key_item(RawApiKey{9, "name", "active", group}), (ApiKeyItem{9, GroupItem{3, "g", std::nullopt, "p", 1.5}}));
  EXPECT_EQ(api_key_item(RawApiKey{9, "name", "active", std::nullopt}), (ApiKeyItem{9, std::nullopt}));
}

// command_failure sets success to false. activation_failure adds the retry time alongside the same
// head.
TEST(FailureResults, BuildersAndJsonForm) {
  CommandResultHead failure = command_failure(0, std::nullopt, "NETWORK_ERROR");
  EXPECT_EQ(failure, (CommandResultHead{false, 0, std::nullopt, "NETWORK_ERROR"}));

  ActivationFailure activation = activation_failure(429, 429, "RATE_LIMITED", 30);
  EXPECT_EQ(activation, (ActivationFailure{CommandResultHead{false, 429, 429, "RATE_LIMITED"}, 30}));
  EXPECT_EQ(activation_failure(409, std::nullopt, "ACCOUNT_MISMATCH", std::nullopt).retry_after, std::nullopt);

  // failure_to_json sorts members by key. It leaves out code when code is none, but writes a
  // missing reason as null.
  const struct {
    const char* name;
    CommandResultHead head;
    std::string expected;
  } cases[] = {
      {"no code member", failure, R"({"reason":"NETWORK_ERROR","status":0,"success":false})"},
      {"with code", command_failure(401, -1, "INVALID_TOKEN"),
       R"({"code":-1,"reason":"INVALID_TOKEN","status":401,"success":false})"},
      {"no reason", CommandResultHead{false, 502, 0, std::nullopt},
       R"({"code":0,"reason":null,"status":502,"success":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write_json(failure_to_json(c.head)), c.expected);
  }
}

}  // namespace
}  // namespace velloran
