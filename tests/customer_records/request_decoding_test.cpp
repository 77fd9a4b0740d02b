/*
 * Tests how a command's arguments are decoded into request records. The payload must be a JSON
 * object holding `request`, whose value is either an object keyed by field name or an array of
 * fields in record order. decode() picks a decoder by Record and turns its result into ordered
 * JSON, or into "error: " plus the rejection text, so each case compares as one string. run() adds
 * the common prefix naming the command. The cases pin which rejection wins when several apply, the
 * int64 range of ids, duplicate keys, and that text and parsed Json decode alike.
 */
#include "customer/records/request_decoding.h"

#include <string>

#include <gtest/gtest.h>

#include "base/json.h"

namespace velloran {
namespace {

using Ordered = nlohmann::ordered_json;

// One value per decoder under test, for decode() to switch on.
enum class Record {
  kAccount,
  kOptionalAccount,
  kActivation,
  kCustomerAuth,
  kEmailCode,
  kRecharge,
  kReadNotifications,
  kSwitchApiKeyGroup,
};

// Absent optional text becomes JSON null, so an absent field and present empty text give different
// expected strings.
Ordered optional_text(const std::optional<std::string>& text) {
  return text ? Ordered(*text) : Ordered(nullptr);
}

// A decoded record as JSON in field order, or "error: " and the rejection text,
// so that every case of every record compares as one string.
template <class T, class ToJson>
std::string outcome(const Result<T>& result, ToJson to_json) {
  if (!result) return "error: " + result.error();
  return write_json(to_json(*result));
}

// The output keys follow each record's field order, which is also the order an array-form request
// must use, e.g. activation ["u","C","d","a",[],null,null,"p"].
std::string decode(Record record, std::string_view command, std::string_view payload) {
  switch (record) {
    case Record::kAccount:
      return outcome(decode_account_request(command, payload), [](const AccountRequest& r) {
        return Ordered{{"accountId", r.account_id}};
      });
    case Record::kOptionalAccount:
      return outcome(decode_optional_account_request(command, payload),
                     [](const OptionalAccountRequest& r) {
                       return Ordered{{"accountId", optional_text(r.account_id)}};
                     });
    case Record::kActivation:
      return outcome(decode_activation_request(command, payload), [](const ActivationRequest& r) {
        return Ordered{{"baseUrl", r.base_url},
                       {"code", r.code},
                       {"deviceId", r.device_id},
                       {"accountId", r.account_id},
                       {"existingAccountIds", r.existing_account_ids},
                       {"email", optional_text(r.email)},
                       {"verifyCode", optional_text(r.verify_code)},
                       {"password", optional_text(r.password)}};
      });
    case Record::kCustomerAuth:
      return outcome(decode_customer_auth_request(command, payload),
                     [](const CustomerAuthRequest& r) {
                       return Ordered{{"accountId", r.account_id},
                                      {"baseUrl", r.base_url},
                                      {"deviceId", r.device_id},
                                      {"email", r.email},
                                      {"password", r.password},
                                      {"verifyCode", optional_text(r.verify_code)},
                                      {"bind", r.bind}};
                     });
    case Record::kEmailCode:
      return outcome(decode_email_code_request(command, payload), [](const EmailCodeRequest& r) {
        return Ordered{{"baseUrl", r.base_url},
                       {"accountId", optional_text(r.account_id)},
                       {"email", r.email},
                       {"code", optional_text(r.code)},
                       {"deviceId", optional_text(r.device_id)}};
      });
    case Record::kRecharge:
      return outcome(decode_recharge_request(command, payload), [](const RechargeRequest& r) {
        return Ordered{{"accountId", r.account_id}, {"code", r.code}};
      });
    case Record::kReadNotifications:
      return outcome(
          decode_read_notifications_request(command, payload),
          [](const ReadNotificationsRequest& r) {
            return Ordered{{"accountId", r.account_id}, {"notificationIds", r.notification_ids}};
          });
    case Record::kSwitchApiKeyGroup:
      return outcome(decode_switch_api_key_group_request(command, payload),
                     [](const SwitchApiKeyGroupRequest& r) {
                       return Ordered{{"accountId", r.account_id},
                                      {"apiKeyId", r.api_key_id},
                                      {"groupId", r.group_id}};
                     });
  }
  // Reached only for a Record outside the enumerators, since every case above returns.
  return "unknown record";
}

struct Case {
  Record record;
  const char* command;
  std::string payload;
  // The decoded record written as JSON, or the fault after the common prefix
  // "invalid argument `request` for command `<command>`: ".
  std::string expected;
  // true compares expected as a decoded record, false as rejection text after the common prefix.
  bool ok;
};

Case ok(Record record, const char* command, std::string payload, std::string record_json) {
  return {record, command, std::move(payload), std::move(record_json), true};
}
Case fault(Record record, const char* command, std::string payload, std::string text) {
  return {record, command, std::move(payload), std::move(text), false};
}

// A fault expects, for example, "error: invalid argument `request` for command `get_usage`:
// missing key `accountId`". The command name comes from the case, so the decoder's messages must
// name the command they were given.
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string expected = c.ok ? c.expected
                                : "error: invalid argument `request` for command `" +
                                      std::string(c.command) + "`: " + c.expected;
    // The command and payload are streamed so that a failing case identifies itself.
    EXPECT_EQ(decode(c.record, c.command, c.payload), expected) << c.command << " " << c.payload;
  }
}

// The argument must parse as one JSON object with the case-sensitive key `request`. An array, a
// bare string or null counts as missing the key. Truncated or empty text, a byte-order mark,
// trailing text or invalid UTF-8 fails earlier as "not JSON". A wrong type for `request` names the
// JSON kind and value, and the prefix names whatever command was passed.
TEST(DecodeRequest, FindsRequestInTheArgumentObject) {
  const Record a = Record::kAccount;
  run({
      ok(a, "get_usage", R"({"request":{"accountId":"a"}})", R"({"accountId":"a"})"),
      fault(a, "get_usage", "{}", "missing required key `request`"),
      fault(a, "get_usage", R"({"Request":{"accountId":"a"}})", "missing required key `request`"),
      fault(a, "get_usage", R"([{"accountId":"a"}])", "missing required key `request`"),
      fault(a, "get_usage", R"("request")", "missing required key `request`"),
      fault(a, "get_usage", "null", "missing required key `request`"),
      fault(a, "get_usage", "{", "argument payload is not JSON"),
      fault(a, "get_usage", "", "argument payload is not JSON"),
      fault(a, "get_usage", "\xEF\xBB\xBF{\"request\":[\"a\"]}", "argument payload is not JSON"),
      fault(a, "get_usage", R"({"request":["a"]} x)", "argument payload is not JSON"),
      fault(a, "get_usage", "{\"request\":[\"\xC3\x28\"]}", "argument payload is not JSON"),
      // The argument object is read into one value per key: the last counts.
      ok(a, "get_usage", R"({"request":{"accountId":"a"},"request":["b"]})",
         R"({"accountId":"b"})"),
      fault(a, "get_usage", R"({"request":null})",
            "invalid type for `request`: null, expected record `AccountRequest`"),
      fault(a, "get_usage", R"({"request":"a"})",
            "invalid type for `request`: string \"a\", expected record `AccountRequest`"),
      fault(a, "get_usage", R"({"request":true})",
            "invalid type for `request`: flag true, expected record `AccountRequest`"),
      fault(a, "get_usage", R"({"request":-5})",
            "invalid type for `request`: integer -5, expected record `AccountRequest`"),
      fault(a, "apply_codex_config", R"({"request":2.5})",
            "invalid type for `request`: floating-point number 2.5, expected record "
            "`AccountRequest`"),
  });
}

TEST(DecodeRequest, AccountRequestTakesTextsAsSent) {
  const Record a = Record::kAccount;
  run({
      ok(a, "get_usage", R"({"request":{"accountId":""}})", R"({"accountId":""})"),
      ok(a, "get_usage", R"({"request":{"accountId":" a "}})", R"({"accountId":" a "})"),
      ok(a, "get_usage", R"({"request":{"accountId":"账号\u0000é"}})",
         "{\"accountId\":\"账号\\u0000é\"}"),
      ok(a, "get_usage", R"({"request":{"extra":{"x":[1]},"accountId":"a","zz":null}})",
         R"({"accountId":"a"})"),
      ok(a, "get_usage", R"({"request":{"accountId":"a","accountId":"b"}})",
         R"({"accountId":"b"})"),
      ok(a, "get_usage", R"({"request":["a"]})", R"({"accountId":"a"})"),
      fault(a, "get_usage", R"({"request":{}})", "missing key `accountId`"),
      fault(a, "get_usage", R"({"request":{"accountid":"a"}})", "missing key `accountId`"),
      fault(a, "get_usage", R"({"request":{"accountId":null}})",
            "invalid type for `accountId`: null, expected a string"),
      fault(a, "get_usage", R"({"request":{"accountId":["a"]}})",
            "invalid type for `accountId`: list, expected a string"),
      fault(a, "get_usage", R"({"request":{"accountId":{}}})",
            "invalid type for `accountId`: object, expected a string"),
      fault(a, "get_usage", R"({"request":[]})",
            "too few elements: 0 given, record `AccountRequest` has 1 key"),
      fault(a, "get_usage", R"({"request":["a","b"]})", "too many elements: 2 given"),
      // An element's type fault comes before the length fault.
      fault(a, "get_usage", R"({"request":[5,"b"]})",
            "invalid type for `accountId`: integer 5, expected a string"),
  });
}

// A missing key, a null value and a null array element all mean absent, while empty text counts as
// present. The array form still needs its one element.
TEST(DecodeRequest, OptionalAccountRequestTakesNullAsAbsent) {
  const Record o = Record::kOptionalAccount;
  const char* d = "diagnose_codex_config";
  run({
      ok(o, d, R"({"request":{}})", R"({"accountId":null})"),
      ok(o, d, R"({"request":{"accountId":null}})", R"({"accountId":null})"),
      ok(o, d, R"({"request":[null]})", R"({"accountId":null})"),
      ok(o, d, R"({"request":{"accountId":"a"}})", R"({"accountId":"a"})"),
      ok(o, d, R"({"request":[""]})", R"({"accountId":""})"),
      fault(o, d, R"({"request":[]})",
            "too few elements: 0 given, record `OptionalAccountRequest` has 1 key"),
      fault(o, d, R"({"request":[null,null]})", "too many elements: 2 given"),
      fault(o, d, R"({"request":{"accountId":false}})",
            "invalid type for `accountId`: flag false, expected a string"),
      fault(o, d, R"({"request":null})",
            "invalid type for `request`: null, expected record `OptionalAccountRequest`"),
  });
}

// Missing keys are reported in field order, e.g. baseUrl for {}. Any type rejection wins over a
// missing key, and among several the key first in byte order is reported (code before email before
// password). The cases built on `full` add a second key, and since the last duplicate wins, that
// value is the one checked. The array form needs all eight positions, including the optional ones.
TEST(DecodeRequest, ActivationRequestFindsFaultsInOrder) {
  const Record r = Record::kActivation;
  const char* c = "activate_customer";
  const std::string full =
      R"("baseUrl":"https://x","code":"C","deviceId":"d","accountId":"a","existingAccountIds":["b"])";
  run({
      ok(r, c, R"({"request":{)" + full + "}}",
         R"({"baseUrl":"https://x","code":"C","deviceId":"d","accountId":"a","existingAccountIds":["b"],"email":null,"verifyCode":null,"password":null})"),
      ok(r, c,
         R"({"request":{"password":"p","verifyCode":"123456","email":"e","existingAccountIds":[],"accountId":"","deviceId":"","code":"","baseUrl":""}})",
         R"({"baseUrl":"","code":"","deviceId":"","accountId":"","existingAccountIds":[],"email":"e","verifyCode":"123456","password":"p"})"),
      ok(r, c, R"({"request":["u","C","d","a",[],null,null,"p"]})",
         R"({"baseUrl":"u","code":"C","deviceId":"d","accountId":"a","existingAccountIds":[],"email":null,"verifyCode":null,"password":"p"})"),
      fault(r, c, R"({"request":{}})", "missing key `baseUrl`"),
      fault(r, c, R"({"request":{"baseUrl":"u","code":"C","deviceId":"d","accountId":"a"}})",
            "missing key `existingAccountIds`"),
      fault(r, c, R"({"request":{"baseUrl":"u","deviceId":"d","accountId":"a"}})",
            "missing key `code`"),
      fault(r, c,
            R"({"request":{"baseUrl":"u","code":"C","deviceId":"d","existingAccountIds":[]}})",
            "missing key `accountId`"),
      fault(r, c, R"({"request":{)" + full + R"(,"existingAccountIds":null}})",
            "invalid type for `existingAccountIds`: null, expected a list"),
      fault(r, c, R"({"request":{)" + full + R"(,"existingAccountIds":["a",1]}})",
            "invalid type in `existingAccountIds`: integer 1, expected a string"),
      fault(r, c, R"({"request":{)" + full + R"(,"email":5}})",
            "invalid type for `email`: integer 5, expected a string"),
      // Type faults of known keys in byte order come before a missing key.
      fault(r, c, R"({"request":{"verifyCode":1}})",
            "invalid type for `verifyCode`: integer 1, expected a string"),
      fault(r, c, R"({"request":{"password":[],"email":{},"code":null}})",
            "invalid type for `code`: null, expected a string"),
      fault(r, c, R"({"request":{"password":true,"email":false}})",
            "invalid type for `email`: flag false, expected a string"),
      fault(r, c, R"({"request":["u","C","d","a",[]]})",
            "too few elements: 5 given, record `ActivationRequest` has 8 keys"),
      fault(r, c, R"({"request":["u","C","d","a",[],null,null]})",
            "too few elements: 7 given, record `ActivationRequest` has 8 keys"),
      fault(r, c, R"({"request":["u","C","d","a",[],null,null,null,{}]})",
            "too many elements: 9 given"),
      fault(r, c, R"({"request":["u","C","d",7]})",
            "invalid type for `accountId`: integer 7, expected a string"),
      fault(r, c, R"({"request":["u","C","d","a",[],null,null,1]})",
            "invalid type for `password`: integer 1, expected a string"),
  });
}

// bind must be a JSON boolean, so 1, "true" and null are all rejected. verifyCode may be missing
// or null, but the array form needs all seven positions.
TEST(DecodeRequest, CustomerAuthRequestNeedsAFlag) {
  const Record r = Record::kCustomerAuth;
  const char* c = "customer_auth";
  const std::string head = R"("accountId":"a","baseUrl":"u","deviceId":"d")";
  run({
      ok(r, c, R"({"request":{)" + head + R"(,"email":"e","password":"p","bind":false}})",
         R"({"accountId":"a","baseUrl":"u","deviceId":"d","email":"e","password":"p","verifyCode":null,"bind":false})"),
      ok(r, c,
         R"({"request":{)" + head +
             R"(,"email":"e","password":"p","verifyCode":null,"bind":true}})",
         R"({"accountId":"a","baseUrl":"u","deviceId":"d","email":"e","password":"p","verifyCode":null,"bind":true})"),
      ok(r, c, R"({"request":["a","u","d","e","p","123456",true]})",
         R"({"accountId":"a","baseUrl":"u","deviceId":"d","email":"e","password":"p","verifyCode":"123456","bind":true})"),
      fault(r, c, R"({"request":{)" + head + "}}", "missing key `email`"),
      fault(r, c, R"({"request":{)" + head + R"(,"email":"e","password":"p"}})",
            "missing key `bind`"),
      fault(r, c, R"({"request":{)" + head + R"(,"email":"e","password":"p","bind":1}})",
            "invalid type for `bind`: integer 1, expected a flag"),
      fault(r, c, R"({"request":{)" + head + R"(,"email":"e","password":"p","bind":"true"}})",
            "invalid type for `bind`: string \"true\", expected a flag"),
      fault(r, c, R"({"request":{)" + head + R"(,"email":"e","password":"p","bind":null}})",
            "invalid type for `bind`: null, expected a flag"),
      fault(r, c, R"({"request":["a","u","d","e","p",null]})",
            "too few elements: 6 given, record `CustomerAuthRequest` has 7 keys"),
      fault(r, c, R"({"request":["a","u","d","e","p",null,true,false]})",
            "too many elements: 8 given"),
      fault(r, c, R"({"request":["a","u","d","e","p",1,true]})",
            "invalid type for `verifyCode`: integer 1, expected a string"),
  });
}

// Only baseUrl and email are required. Missing optional keys come out as null, yet the array form
// must give all five positions.
TEST(DecodeRequest, EmailCodeRequestLeavesOptionalKeysAbsent) {
  const Record r = Record::kEmailCode;
  const char* c = "send_customer_email_code";
  run({
      ok(r, c, R"({"request":{"baseUrl":"u","email":"e"}})",
         R"({"baseUrl":"u","accountId":null,"email":"e","code":null,"deviceId":null})"),
      ok(r, c,
         R"({"request":{"baseUrl":"u","email":"e","accountId":"a","code":"C","deviceId":"d"}})",
         R"({"baseUrl":"u","accountId":"a","email":"e","code":"C","deviceId":"d"})"),
      ok(r, c, R"({"request":["u",null,"e",null,"d"]})",
         R"({"baseUrl":"u","accountId":null,"email":"e","code":null,"deviceId":"d"})"),
      fault(r, c, R"({"request":{}})", "missing key `baseUrl`"),
      fault(r, c, R"({"request":{"baseUrl":"u","accountId":"a"}})", "missing key `email`"),
      fault(r, c, R"({"request":{"baseUrl":"u","email":"e","code":12345678}})",
            "invalid type for `code`: integer 12345678, expected a string"),
      fault(r, c, R"({"request":["u",null,"e"]})",
            "too few elements: 3 given, record `EmailCodeRequest` has 5 keys"),
      fault(r, c, R"({"request":["u",null,"e",null,null,null]})", "too many elements: 6 given"),
  });
}

// The recharge code keeps its blanks here (" C "), so trimming is not done by the decoder.
// Notification ids must each be text, and an empty list is accepted. A rejection of a list element
// says "in" instead of "for".
TEST(DecodeRequest, RechargeAndReadNotificationsRequests) {
  const Record r = Record::kRecharge;
  const Record n = Record::kReadNotifications;
  const char* m = "mark_notifications_read";
  run({
      ok(r, "recharge_customer", R"({"request":{"accountId":"a","code":" C "}})",
         R"({"accountId":"a","code":" C "})"),
      ok(r, "recharge_customer", R"({"request":["a","C"]})", R"({"accountId":"a","code":"C"})"),
      fault(r, "recharge_customer", R"({"request":{"accountId":"a"}})", "missing key `code`"),
      fault(r, "recharge_customer", R"({"request":["a"]})",
            "too few elements: 1 given, record `RechargeRequest` has 2 keys"),
      fault(r, "recharge_customer", R"({"request":["a","C","D"]})", "too many elements: 3 given"),
      ok(n, m, R"({"request":{"accountId":"a","notificationIds":[]}})",
         R"({"accountId":"a","notificationIds":[]})"),
      ok(n, m, R"({"request":["a",["1","x",""]]})",
         R"({"accountId":"a","notificationIds":["1","x",""]})"),
      fault(n, m, R"({"request":{"accountId":"a","notificationIds":[1,2]}})",
            "invalid type in `notificationIds`: integer 1, expected a string"),
      fault(n, m, R"({"request":{"accountId":"a","notificationIds":"1"}})",
            "invalid type for `notificationIds`: string \"1\", expected a list"),
      fault(n, m, R"({"request":{"accountId":"a"}})", "missing key `notificationIds`"),
      fault(n, m, R"({"request":["a"]})",
            "too few elements: 1 given, record `ReadNotificationsRequest` has 2 keys"),
  });
}

// Ids must be JSON integers within int64. 2^63 and 2^64-1 parse as unsigned integers and are
// rejected as out of range. 2^64 and -2^63-1 parse as floating point and are rejected as the wrong
// type, as are whole numbers written 1.0 or 2e3. "-0" decodes as 0.
TEST(DecodeRequest, SwitchApiKeyGroupRequestTakesSigned64BitIntegersOnly) {
  const Record r = Record::kSwitchApiKeyGroup;
  const char* c = "switch_customer_api_key_group";
  // Builds a request where accountId and groupId are valid and only apiKeyId varies.
  auto with_key = [](const std::string& number) {
    return R"({"request":{"accountId":"a","apiKeyId":)" + number + R"(,"groupId":1}})";
  };
  run({
      ok(r, c,
         R"({"request":{"accountId":"a","apiKeyId":9223372036854775807,"groupId":-9223372036854775808}})",
         R"({"accountId":"a","apiKeyId":9223372036854775807,"groupId":-9223372036854775808})"),
      ok(r, c, R"({"request":{"groupId":-1,"apiKeyId":0,"accountId":"a"}})",
         R"({"accountId":"a","apiKeyId":0,"groupId":-1})"),
      ok(r, c, with_key("-0"), R"({"accountId":"a","apiKeyId":0,"groupId":1})"),
      ok(r, c, R"({"request":["a",7,8]})", R"({"accountId":"a","apiKeyId":7,"groupId":8})"),
      fault(r, c, with_key("9223372036854775808"),
            "value out of range for `apiKeyId`: integer 9223372036854775808, expected a signed "
            "64-bit integer"),
      fault(r, c, with_key("18446744073709551615"),
            "value out of range for `apiKeyId`: integer 18446744073709551615, expected a signed "
            "64-bit integer"),
      fault(r, c, with_key("18446744073709551616"),
            "invalid type for `apiKeyId`: floating-point number 1.8446744073709552e+19, expected "
            "an integer"),
      fault(r, c, with_key("-9223372036854775809"),
            "invalid type for `apiKeyId`: floating-point number -9.223372036854776e+18, expected "
            "an integer"),
      fault(r, c, with_key("1.0"),
            "invalid type for `apiKeyId`: floating-point number 1.0, expected an integer"),
      fault(r, c, with_key("2e3"),
            "invalid type for `apiKeyId`: floating-point number 2000.0, expected an integer"),
      fault(r, c, with_key("\"7\""),
            "invalid type for `apiKeyId`: string \"7\", expected an integer"),
      fault(r, c, with_key("null"), "invalid type for `apiKeyId`: null, expected an integer"),
      fault(r, c, with_key("true"), "invalid type for `apiKeyId`: flag true, expected an integer"),
      fault(r, c, with_key("[1]"), "invalid type for `apiKeyId`: list, expected an integer"),
      // accountId sorts before apiKeyId, whatever order the keys stand in.
      fault(r, c, R"({"request":{"accountId":5,"apiKeyId":"x"}})",
            "invalid type for `accountId`: integer 5, expected a string"),
      fault(r, c, R"({"request":{"apiKeyId":"x","accountId":5}})",
            "invalid type for `accountId`: integer 5, expected a string"),
      fault(r, c, R"({"request":{"groupId":"x"}})",
            "invalid type for `groupId`: string \"x\", expected an integer"),
      fault(r, c, R"({"request":{"accountId":"a","groupId":1}})", "missing key `apiKeyId`"),
      fault(r, c, R"({"request":["a",1.5]})",
            "invalid type for `apiKeyId`: floating-point number 1.5, expected an integer"),
      fault(r, c, R"({"request":["a",1]})",
            "too few elements: 2 given, record `SwitchApiKeyGroupRequest` has 3 keys"),
  });
}

// Decoding from text and from an already parsed Json must agree on success, on every field and on
// the rejection text, including an out-of-range id and arguments that are not an object.
TEST(DecodeRequest, ParsedArgumentsDecodeAsTheirText) {
  const std::string payloads[] = {
      R"({"request":{"accountId":"a","apiKeyId":1,"groupId":2}})",
      R"({"request":["a",1,2]})",
      R"({"request":["a",1]})",
      R"({"request":{"groupId":"x"}})",
      R"({"request":{"accountId":"a","apiKeyId":9223372036854775808,"groupId":2}})",
      R"({"request":null})",
      R"({})",
      R"([])",
  };
  for (const std::string& payload : payloads) {
    // Each payload must parse, including 2^63 and a bare [], so both decoding paths start from the
    // same value.
    Result<Json> arguments = parse_json(payload);
    ASSERT_TRUE(arguments.ok()) << payload;
    auto from_text = decode_switch_api_key_group_request("switch_customer_api_key_group", payload);
    auto from_json =
        decode_switch_api_key_group_request("switch_customer_api_key_group", *arguments);
    ASSERT_EQ(from_text.ok(), from_json.ok()) << payload;
    if (from_text.ok()) {
      EXPECT_EQ(from_text->account_id, from_json->account_id);
      EXPECT_EQ(from_text->api_key_id, from_json->api_key_id);
      EXPECT_EQ(from_text->group_id, from_json->group_id);
    } else {
      EXPECT_EQ(from_text.error(), from_json.error());
    }
  }
  // A literal is text, never a JSON string value.
  EXPECT_TRUE(decode_account_request("get_usage", R"({"request":["a"]})").ok());
  // A std::string is also read as JSON text, not as a string value.
  EXPECT_TRUE(decode_account_request("get_usage", std::string(R"({"request":["a"]})")).ok());
  // A Json value built in code decodes directly, with no text step.
  EXPECT_TRUE(decode_account_request("get_usage", Json{{"request", {"a"}}}).ok());
}

// Nesting 301 levels deep is refused at parsing as "not JSON", while 253 levels inside an ignored
// key parse and are skipped. 10000 notification ids decode completely and stay in order.
TEST(DecodeRequest, NeverFailsOnDeepOrLargeInputWithoutAFault) {
  // The outer object plus 300 brackets makes 301 levels.
  std::string deep = "{\"request\":" + std::string(300, '[') + std::string(300, ']') + "}";
  EXPECT_EQ(
      decode(Record::kAccount, "get_usage", deep),
      "error: invalid argument `request` for command `get_usage`: argument payload is not JSON");
  // The outer object, request and 250 brackets make 253 levels. They sit under the unknown key
  // "extra", so accountId still decodes.
  std::string nested = "{\"request\":{\"extra\":" + std::string(250, '[') + std::string(250, ']') +
                       ",\"accountId\":\"a\"}}";
  EXPECT_EQ(decode(Record::kAccount, "get_usage", nested), R"({"accountId":"a"})");
  std::string many = R"({"request":{"accountId":"a","notificationIds":[)";
  // Builds "0","1",…,"9999", with a comma before every id but the first.
  for (int i = 0; i < 10000; ++i) many += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
  many += "]}}";
  auto decoded = decode_read_notifications_request("mark_notifications_read", many);
  ASSERT_TRUE(decoded.ok());
  // The count and the last id show that no element was dropped or reordered.
  EXPECT_EQ(decoded->notification_ids.size(), 10000u);
  EXPECT_EQ(decoded->notification_ids.back(), "9999");
}

}  // namespace
}  // namespace velloran
