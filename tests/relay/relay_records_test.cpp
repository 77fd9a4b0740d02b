// Reading the relay account records from parsed JSON values.
#include <limits>

#include <gtest/gtest.h>

#include "relay/relay_records.h"
#include "relay/support/record_cases.h"

namespace velloran {
namespace {

using testing::expect_reads;
using testing::RecordCase;

// Tests read_record and read_group_list against JSON texts, listing for each record type the
// values that read and the ones that fail. A record can come as an object keyed by its field
// names, or as an array holding its fields by position. Nested records may mix the two forms. A
// list of records fails as a whole when any item fails. The group helper builds the expected group
// with name g and platform p, matching the texts.
CustomerGroup group(int64_t id, std::optional<std::string> description = std::nullopt, double rate = 1.0) {
  return CustomerGroup{id, "g", std::move(description), "p", rate};
}

// id must be a JSON integer within int64. So 3.0 and 7e0 fail as floats, and quoted numbers and
// values one past either end also fail. rate_multiplier takes any number and stores it as a
// double. Keys must match exactly: "Id" and "ID" are treated as unknown and skipped, which leaves
// id missing in the second of those cases. A repeated key keeps its last value. The array form
// needs exactly five elements in field order, with null allowed only for the optional description.
TEST(RelayRecords, CustomerGroupFollowsTheTypeRules) {
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  expect_reads<CustomerGroup>({
      {"integer multiplier becomes float", R"({"id":3,"name":"g","platform":"p","rate_multiplier":1})", group(3)},
      {"null description is none", R"({"id":3,"name":"g","description":null,"platform":"p","rate_multiplier":1})",
       group(3)},
      {"description kept untrimmed", R"({"id":3,"name":"g","description":" d ","platform":"p","rate_multiplier":1.5})",
       group(3, " d ", 1.5)},
      {"any key order, unknown keys skipped",
       R"({"rate_multiplier":2.5,"extra":[1,{"x":null}],"platform":"p","Id":"no","name":"g","id":-4})",
       group(-4, std::nullopt, 2.5)},
      {"empty texts accepted", R"({"id":0,"name":"","platform":"","rate_multiplier":0})",
       CustomerGroup{0, "", std::nullopt, "", 0.0}},
      {"smallest id", R"({"id":-9223372036854775808,"name":"g","platform":"p","rate_multiplier":1})", group(kMin)},
      {"largest id", R"({"id":9223372036854775807,"name":"g","platform":"p","rate_multiplier":1})", group(kMax)},
      {"repeated key keeps the last", R"({"id":3,"name":"x","name":"g","platform":"p","rate_multiplier":1})",
       group(3)},
      {"array form", R"([3,"g",null,"p",1])", group(3)},
      {"array form with description", R"([3,"g","d","p",1])", group(3, "d")},
      {"id 3.0", R"({"id":3.0,"name":"g","platform":"p","rate_multiplier":1})", std::nullopt},
      {"id 7e0", R"({"id":7e0,"name":"g","platform":"p","rate_multiplier":1})", std::nullopt},
      {"id in quotes", R"({"id":"3","name":"g","platform":"p","rate_multiplier":1})", std::nullopt},
      {"id 2^63", R"({"id":9223372036854775808,"name":"g","platform":"p","rate_multiplier":1})", std::nullopt},
      {"id below the range", R"({"id":-9223372036854775809,"name":"g","platform":"p","rate_multiplier":1})",
       std::nullopt},
      {"id null", R"({"id":null,"name":"g","platform":"p","rate_multiplier":1})", std::nullopt},
      {"multiplier in quotes", R"({"id":3,"name":"g","platform":"p","rate_multiplier":"1.5"})", std::nullopt},
      {"platform missing", R"({"id":3,"name":"g","rate_multiplier":1})", std::nullopt},
      {"name a number", R"({"id":3,"name":5,"platform":"p","rate_multiplier":1})", std::nullopt},
      {"name null", R"({"id":3,"name":null,"platform":"p","rate_multiplier":1})", std::nullopt},
      {"keys are case-sensitive", R"({"ID":3,"name":"g","platform":"p","rate_multiplier":1})", std::nullopt},
      {"description not text", R"({"id":3,"name":"g","description":1,"platform":"p","rate_multiplier":1})",
       std::nullopt},
      {"array of four", R"([3,"g","p",1])", std::nullopt},
      {"array of six", R"([3,"g",null,"p",1,null])", std::nullopt},
      {"array with a null required field", R"([3,null,null,"p",1])", std::nullopt},
      {"null", "null", std::nullopt},
      {"number", "3", std::nullopt},
      {"text", R"("g")", std::nullopt},
      {"boolean", "true", std::nullopt},
  });
}

// items is required and must be an array. A single key that fails, such as one missing its status,
// fails the whole read. A key's group, when present, must be null or a full group, so an empty
// object fails. In array form the data is a one-element array holding the list. Each key is then
// four elements (id, name, status, group), and its group may again use either form.
TEST(RelayRecords, ApiKeysFailAsAWholeWhenOneKeyFails) {
  const RawApiKey bare{1, "k", "active", std::nullopt};
  const RawApiKey grouped{2, "k2", "disabled", group(9)};
  expect_reads<ApiKeysData>({
      {"empty list", R"({"items":[]})", ApiKeysData{}},
      {"paging members skipped", R"({"items":[],"total":0,"page":1})", ApiKeysData{}},
      {"keys with and without group",
       R"({"items":[{"id":1,"name":"k","status":"active"},
                    {"id":2,"name":"k2","status":"disabled","group":{"id":9,"name":"g","platform":"p","rate_multiplier":1}}]})",
       ApiKeysData{{bare, grouped}}},
      {"null group is none", R"({"items":[{"id":1,"name":"k","status":"active","group":null}]})",
       ApiKeysData{{bare}}},
      {"forms mixed freely", R"([[[1,"k","active",null],{"id":2,"name":"k2","status":"disabled","group":[9,"g",null,"p",1]}]])",
       ApiKeysData{{bare, grouped}}},
      {"empty group object", R"({"items":[{"id":1,"name":"k","status":"active","group":{}}]})", std::nullopt},
      {"one key without status", R"({"items":[{"id":1,"name":"k","status":"active"},{"id":2,"name":"k2"}]})",
       std::nullopt},
      {"group a number", R"({"items":[{"id":1,"name":"k","status":"active","group":5}]})", std::nullopt},
      {"no items", "{}", std::nullopt},
      {"items null", R"({"items":null})", std::nullopt},
      {"items an object", R"({"items":{}})", std::nullopt},
      {"empty array form", "[]", std::nullopt},
      {"array form of two", "[[],[]]", std::nullopt},
      {"key array of three", R"({"items":[[1,"k","active"]]})", std::nullopt},
  });
}

// Here the group is required and may not be null, unlike a key's group. api_key_id follows the
// integer rule, so 5.0 fails, and negative values are read unchanged.
TEST(RelayRecords, SwitchGroupDataNeedsItsGroup) {
  expect_reads<SwitchApiKeyGroupData>({
      {"object", R"({"api_key_id":5,"group":{"id":3,"name":"g","platform":"p","rate_multiplier":1}})",
       SwitchApiKeyGroupData{5, group(3)}},
      {"negative id read unchanged", R"({"api_key_id":-5,"group":[3,"g",null,"p",1]})",
       SwitchApiKeyGroupData{-5, group(3)}},
      {"array form", R"([0,[3,"g",null,"p",1]])", SwitchApiKeyGroupData{0, group(3)}},
      {"group null", R"({"api_key_id":5,"group":null})", std::nullopt},
      {"group missing", R"({"api_key_id":5})", std::nullopt},
      {"id a float", R"({"api_key_id":5.0,"group":[3,"g",null,"p",1]})", std::nullopt},
      {"array of one", R"([5])", std::nullopt},
  });
}

// id is required but may hold any JSON value, null included, so only its absence fails. read must
// be a boolean or null, and created_at must be text. The array form has five elements.
TEST(RelayRecords, NotificationIdIsAnyJsonValue) {
  expect_reads<NotificationsData>({
      {"null id is an id", R"({"items":[{"id":null}]})", NotificationsData{{RawNotification{Json(nullptr)}}}},
      {"all fields",
       R"({"items":[{"id":"n-1","title":"t","content":"c","created_at":"2024-01-01","read":true}]})",
       NotificationsData{{RawNotification{Json("n-1"), "t", "c", "2024-01-01", true}}}},
      {"read null is none", R"({"items":[{"id":1,"read":null}]})", NotificationsData{{RawNotification{Json(1)}}}},
      {"array forms", R"([[[null,null,null,null,false]]])",
       NotificationsData{{RawNotification{Json(nullptr), std::nullopt, std::nullopt, std::nullopt, false}}}},
      {"id missing", R"({"items":[{"title":"t"}]})", std::nullopt},
      {"read 1", R"({"items":[{"id":1,"read":1}]})", std::nullopt},
      {"read in quotes", R"({"items":[{"id":1,"read":"true"}]})", std::nullopt},
      {"created_at a number", R"({"items":[{"id":1,"created_at":1700000000}]})", std::nullopt},
      {"notification array of four", R"({"items":[[1,null,null,null]]})", std::nullopt},
  });
}

// The id keeps the exact kind and value the parser gave it: 42 is unsigned, -42 is signed, and
// 42.0 stays a float. The integer-only rule used for group ids does not apply here.
TEST(RelayRecords, NotificationIdKeepsItsJsonKind) {
  const struct {
    const char* json;
    JsonKind kind;
  } cases[] = {
      {R"({"id":"n-1"})", JsonKind::kString},
      {R"({"id":42})", JsonKind::kUnsigned},
      {R"({"id":-42})", JsonKind::kInteger},
      {R"({"id":42.5})", JsonKind::kFloat},
      {R"({"id":42.0})", JsonKind::kFloat},
      {R"({"id":[1]})", JsonKind::kArray},
      {R"({"id":false})", JsonKind::kBool},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Json object = parse_json(c.json).value();
    std::optional<RawNotification> read = read_record<RawNotification>(object);
    // read_record gives none on failure. This ASSERT ends the case before read is dereferenced.
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(kind_of(read->id), c.kind);
    EXPECT_EQ(read->id, object["id"]);
  }
}

// Integer token counts are stored as doubles, and the id again takes any value. Quoted counts
// fail, and one bad item fails the whole list.
TEST(RelayRecords, UsageDetailsFailAsAWhole) {
  expect_reads<UsageDetailsData>({
      {"integer tokens become floats", R"({"items":[{"id":1,"model":"m","input_tokens":120,"output_tokens":3.5}]})",
       UsageDetailsData{{RawUsageDetail{Json(1), "m", std::nullopt, 120.0, 3.5}}}},
      {"optional fields absent", R"({"items":[{"id":"u","model":"m"}]})",
       UsageDetailsData{{RawUsageDetail{Json("u"), "m"}}}},
      {"array form", R"({"items":[[null,"m","t",null,1]]})",
       UsageDetailsData{{RawUsageDetail{Json(nullptr), "m", "t", std::nullopt, 1.0}}}},
      {"tokens in quotes", R"({"items":[{"id":1,"model":"m"},{"id":2,"model":"m","input_tokens":"120"}]})",
       std::nullopt},
      {"model missing", R"({"items":[{"id":1}]})", std::nullopt},
      {"model null", R"({"items":[{"id":1,"model":null}]})", std::nullopt},
      {"id missing", R"({"items":[{"model":"m"}]})", std::nullopt},
  });
}

// Every field may be absent. Keys are camelCase, so the snake-case spellings are skipped as
// unknown. The array form has seven elements: mode, isValid, planName, balance, remaining, unit
// and quota. The quota's own array form has four: limit, used, remaining and unit. An array of six
// elements fails.
TEST(RelayRecords, UsageDataIsAllOptional) {
  UsageData full;
  full.mode = "plan";
  full.is_valid = true;
  full.plan_name = "Pro";
  full.balance = 50.0;
  full.remaining = 20.0;
  full.unit = "CNY";
  full.quota = UsageQuota{100.0, std::nullopt, std::nullopt, std::nullopt};
  expect_reads<UsageData>({
      {"empty object", "{}", UsageData{}},
      {"snake-case forms are unknown keys", R"({"is_valid":false,"plan_name":"x"})", UsageData{}},
      {"every field",
       R"({"mode":"plan","isValid":true,"planName":"Pro","balance":50,"remaining":20,"unit":"CNY","quota":{"limit":100}})",
       full},
      {"array forms", R"(["plan",true,"Pro",50,20.0,"CNY",[100,null,null,null]])", full},
      {"quota null", R"({"quota":null})", UsageData{}},
      {"isValid in quotes", R"({"isValid":"false"})", std::nullopt},
      {"quota a number", R"({"quota":5})", std::nullopt},
      {"quota array of three", R"({"quota":[1,2,3]})", std::nullopt},
      {"balance in quotes", R"({"balance":"5"})", std::nullopt},
      {"array of six", R"([null,null,null,null,null,null])", std::nullopt},
  });
}

// expires_at must be text or null, and a number fails. The array form has exactly one element.
TEST(RelayRecords, RechargeDataExpiryIsText) {
  expect_reads<RechargeData>({
      {"empty object", "{}", RechargeData{}},
      {"text", R"({"expires_at":"2030-01-01T00:00:00Z"})", RechargeData{"2030-01-01T00:00:00Z"}},
      {"array of one", R"(["2030"])", RechargeData{"2030"}},
      {"array of null", "[null]", RechargeData{}},
      {"unix time", R"({"expires_at":1900000000})", std::nullopt},
      {"empty array", "[]", std::nullopt},
      {"array of two", R"(["a","b"])", std::nullopt},
  });
}

// The list is read by read_group_list, and only a JSON array reads; an object holding items fails.
// One group missing its fields fails the whole list.
TEST(RelayRecords, GroupListIsOnlyAnArray) {
  expect_reads<std::vector<CustomerGroup>>(
      {
          {"empty", "[]", std::vector<CustomerGroup>{}},
          {"two groups in both forms", R"([{"id":1,"name":"g","platform":"p","rate_multiplier":1},[2,"g","d","p",1]])",
           std::vector<CustomerGroup>{group(1), group(2, "d")}},
          {"one bad group", R"([{"id":1,"name":"g","platform":"p","rate_multiplier":1},{"id":2}])", std::nullopt},
          {"an object", R"({"items":[]})", std::nullopt},
          {"null", "null", std::nullopt},
          {"text", R"("[]")", std::nullopt},
      },
      [](const Json& value) { return read_group_list(value); });
}

}  // namespace
}  // namespace velloran
