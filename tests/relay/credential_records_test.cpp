// Reading the credential and profile records, and the activation answer from
// its body text.
#include <gtest/gtest.h>

#include "relay/credential_records.h"
#include "relay/record_reader.h"
#include "relay/support/record_cases.h"

namespace velloran {
namespace {

using testing::expect_reads;

// Builds the expected record for a body that carries only the id; the other members keep their
// defaults, which is what the id-alone and three-element array cases must read to.
CustomerProfile profile(int64_t id) { return CustomerProfile{id}; }

// Sets only the two required tokens, so the result matches bodies that omit the optional fields or
// give them as null.
ActivationCredentials credentials(std::string access, std::string api_key) {
  ActivationCredentials c;
  c.access_token = std::move(access);
  c.api_key = std::move(api_key);
  return c;
}

// Booleans left out of an object or off the end of an array read as false, but null or 1 in their
// place rejects the whole profile. The id must be a JSON integer, so "7" and 7.0 fail, and the
// array form takes three to six elements: two and seven are rejected.
TEST(CredentialRecords, ProfileBooleansDefaultToFalseButNullFails) {
  // Positional order is id, username, email, email_verified, binding_required, can_bind_email,
  // which is why the six-element array reads to this same record.
  const CustomerProfile full{7, "u", "e@qq.com", true, false, true};
  // Expected for the four-element array: the first four positions are filled and the last two
  // booleans stay false.
  CustomerProfile verified = profile(7);
  verified.username = "u";
  verified.email = "e";
  verified.email_verified = true;
  // Each case names itself and gives the body text and the record it must read to; std::nullopt
  // marks a body that must be rejected.
  expect_reads<CustomerProfile>({
      {"id alone", R"({"id":7})", profile(7)},
      {"every field",
       R"({"id":7,"username":"u","email":"e@qq.com","email_verified":true,"binding_required":false,"can_bind_email":true})",
       full},
      {"array of three", "[7,null,null]", profile(7)},
      {"array of four", R"([7,"u","e",true])", verified},
      {"array of six", R"([7,"u","e@qq.com",true,false,true])", full},
      {"boolean null", R"({"id":7,"email_verified":null})", std::nullopt},
      {"boolean as number", R"({"id":7,"can_bind_email":1})", std::nullopt},
      {"id in quotes", R"({"id":"7"})", std::nullopt},
      {"id 7.0", R"({"id":7.0})", std::nullopt},
      {"id missing", R"({"username":"u"})", std::nullopt},
      {"array of two", "[7,null]", std::nullopt},
      {"array of seven", "[7,null,null,false,false,false,false]", std::nullopt},
      {"null boolean in an array", "[7,null,null,null]", std::nullopt},
  });
}

// Only access_token and api_key are required, and empty strings pass for them here. A nested user
// that fails to read, such as one without an id or given as text, makes the whole record fail. The
// array form has six positions (access, refresh, api_key, expires_in, expires_at, user), so five
// elements are rejected.
TEST(CredentialRecords, ActivationCredentialsFailWithTheirUser) {
  ActivationCredentials full = credentials("a", "k");
  full.refresh_token = "r";
  // This is 2^64 - 1, the largest unsigned 64-bit value; one more is rejected, as are -1, 3600.5,
  // 3.6e3 and "3600", so expires_in takes only plain non-negative integers.
  full.expires_in = 18446744073709551615ULL;
  full.expires_at = "2030";
  // Reads from both {"id":1} and the positional user [1,null,null].
  full.user = profile(1);
  expect_reads<ActivationCredentials>({
      {"required fields only", R"({"access_token":"a","api_key":"k"})", credentials("a", "k")},
      {"optional fields null",
       R"({"access_token":"a","api_key":"k","refresh_token":null,"expires_in":null,"expires_at":null,"user":null})",
       credentials("a", "k")},
      {"empty tokens accepted here", R"({"access_token":"","api_key":""})", credentials("", "")},
      {"every field",
       R"({"access_token":"a","refresh_token":"r","api_key":"k","expires_in":18446744073709551615,"expires_at":"2030","user":{"id":1}})",
       full},
      {"array form with a user array", R"(["a","r","k",18446744073709551615,"2030",[1,null,null]])", full},
      {"unknown keys of every type",
       R"({"access_token":"a","api_key":"k","x":"t","y":1,"z":{"a":1},"w":[1],"v":null})", credentials("a", "k")},
      {"api_key missing", R"({"access_token":"a"})", std::nullopt},
      {"expires_in negative", R"({"access_token":"a","api_key":"k","expires_in":-1})", std::nullopt},
      {"expires_in with fraction", R"({"access_token":"a","api_key":"k","expires_in":3600.5})", std::nullopt},
      {"expires_in with exponent", R"({"access_token":"a","api_key":"k","expires_in":3.6e3})", std::nullopt},
      {"expires_in in quotes", R"({"access_token":"a","api_key":"k","expires_in":"3600"})", std::nullopt},
      {"expires_in above 2^64", R"({"access_token":"a","api_key":"k","expires_in":18446744073709551616})",
       std::nullopt},
      {"user without id", R"({"access_token":"a","api_key":"k","user":{"username":"u"}})", std::nullopt},
      {"user a text", R"({"access_token":"a","api_key":"k","user":"u"})", std::nullopt},
      {"array of five", R"(["a",null,"k",null,null])", std::nullopt},
  });
}

// All three fields are required and null does not count as present; the array form is
// access_token, refresh_token, expires_in, and zero is a valid expiry.
TEST(CredentialRecords, RefreshedCredentialsNeedAllThree) {
  expect_reads<RefreshedCredentials>({
      {"object", R"({"access_token":"a","refresh_token":"r","expires_in":3600})", RefreshedCredentials{"a", "r", 3600}},
      {"array", R"(["a","r",0])", RefreshedCredentials{"a", "r", 0}},
      {"refresh token missing", R"({"access_token":"a","expires_in":3600})", std::nullopt},
      {"expires_in null", R"({"access_token":"a","refresh_token":"r","expires_in":null})", std::nullopt},
      {"array of two", R"(["a","r"])", std::nullopt},
  });
}

// The body must be exactly one object or array with only white space around it, so trailing text,
// a second value, a NUL byte or a byte-order mark fail. The array form is code, reason, data. A
// repeated code, or a repeat inside data or user, fails, while repeats of unknown keys are
// skipped.
TEST(CredentialRecords, ActivationEnvelopeFromText) {
  // A null data member leaves data empty, so only code and reason are set.
  ActivationEnvelope locked;
  locked.code = 409;
  locked.reason = "REDEEM_CODE_LOCKED";
  // message and success are not part of the envelope, so a body carrying them still equals this.
  ActivationEnvelope code_zero;
  code_zero.code = 0;
  ActivationEnvelope with_data;
  with_data.code = 0;
  with_data.data = credentials("a", "k");
  with_data.data->user = profile(5);
  // Expected when data carries a repeated unknown key t: the repeat is skipped and code stays at
  // its default.
  ActivationEnvelope empty_key_data;
  empty_key_data.data = credentials("a", "k");

  const struct {
    const char* name;
    std::string body;
    std::optional<ActivationEnvelope> expected;
  } cases[] = {
      {"empty object", "{}", ActivationEnvelope{}},
      {"message is not looked at", R"({"code":0,"message":"m","success":false})", code_zero},
      {"null data", R"({"code":409,"reason":"REDEEM_CODE_LOCKED","data":null})", locked},
      {"nested data and user", R"({"code":0,"data":{"access_token":"a","api_key":"k","user":{"id":5}}})", with_data},
      {"array forms", R"([0,null,["a",null,"k",null,null,[5,null,null]]])", with_data},
      {"surrounded by line breaks", "\r\n\t {}\n\n", ActivationEnvelope{}},
      {"repeated unknown key", R"({"x":1,"x":2,"code":0})", code_zero},
      {"repeated unknown key in data", R"({"data":{"access_token":"a","api_key":"k","t":1,"t":2}})", empty_key_data},
      {"repeats inside an unknown member", R"({"extra":{"code":1,"code":2},"code":0})", code_zero},
      {"repeated key under an escaped name", R"({"a/b~":{"code":1,"code":2},"code":0})", code_zero},
      {"text code", R"({"code":"SUCCESS"})", std::nullopt},
      {"code 0.0", R"({"code":0.0})", std::nullopt},
      {"reason a number", R"({"reason":5})", std::nullopt},
      {"empty data", R"({"code":409,"reason":"REDEEM_CODE_LOCKED","data":{}})", std::nullopt},
      {"repeated code", R"({"code":0,"code":0})", std::nullopt},
      {"repeated key in data", R"({"data":{"access_token":"a","api_key":"k","api_key":"k"}})", std::nullopt},
      {"repeated key in user", R"({"data":{"access_token":"a","api_key":"k","user":{"id":1,"id":1}}})",
       std::nullopt},
      {"repeated key in array-form data", R"([0,null,{"access_token":"a","access_token":"b","api_key":"k"}])",
       std::nullopt},
      {"repeated key in user of array data", R"([null,null,["a",null,"k",null,null,{"id":1,"id":2}]])",
       std::nullopt},
      {"text after the value", "{} x", std::nullopt},
      {"second value", "{}{}", std::nullopt},
      {"NUL after the value", std::string("{}\0", 3), std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
      {"empty body", "", std::nullopt},
      {"white space only", " \n", std::nullopt},
      {"null", "null", std::nullopt},
      {"number", "5", std::nullopt},
      {"array of two", "[0,null]", std::nullopt},
      {"html", "<html></html>", std::nullopt},
  };
  // ASSERT_EQ ends the test at the first mismatch in presence, so *c.expected is dereferenced only
  // when both sides hold a value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ActivationEnvelope> got = parse_activation_envelope(c.body);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) EXPECT_TRUE(*got == *c.expected);
  }
}

// Each entry pairs the JSON Pointer of the object holding the repeat with the repeated key: the
// root is the empty path, array indices are segments, and in a name / becomes ~1 and ~ becomes ~0.
// The same key in two sibling objects is not a repeat.
TEST(CredentialRecords, RepeatedKeysAreNamedByTheirObject) {
  using record_reading::RepeatedKeys;
  const struct {
    const char* text;
    RepeatedKeys expected;
  } cases[] = {
      {R"({"a":1,"b":2})", {}},
      {R"({"k":1,"k":{"j":1,"j":2}})", {{"", "k"}, {"/k", "j"}}},
      {R"({"a":[{"x":1,"x":2},{"y":1}]})", {{"/a/0", "x"}}},
      {R"([1,[2],"s",{"k":1,"k":1}])", {{"/3", "k"}}},
      {R"([[],{},{"k":[1,2],"k":3}])", {{"/2", "k"}}},
      {R"({"a/b~":{"k":1,"k":2}})", {{"/a~1b~0", "k"}}},
      {R"({"a":{"k":1},"b":{"k":1}})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A repeated key does not make parsing fail; it is only noted, so every text here must parse.
    Result<JsonWithRepeats> parsed = parse_json_noting_repeats(c.text);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(record_reading::repeated_keys(*parsed), c.expected);
  }
}

}  // namespace
}  // namespace velloran
