// send_relay_request and its rules: Retry-After folded into JSON object
// bodies, non-JSON 404 bodies replaced, bodies read as lossy UTF-8, and "no
// response".
#include <gtest/gtest.h>

#include "net/utf8.h"
#include "relay/transport.h"
#include "relay_transport/support/fake_http_client.h"
#include "relay_transport/support/relay_fixture.h"

namespace velloran {
namespace {

// The expectations trace the accepted form: at most one leading plus, then ASCII digits only, with
// leading zeros allowed and the value fitting in 64 bits. "18446744073709551615" is UINT64_MAX,
// and one more is rejected rather than wrapped. Blanks on either side, a minus, a doubled plus, a
// fraction, an HTTP date, an empty value and non-ASCII digits all give nullopt.
TEST(RetryAfter, OnlyPlainWholeSecondsCount) {
  struct Case {
    std::string value;
    // nullopt means the header value is rejected, not that it is zero; "0" parses to 0.
    std::optional<uint64_t> seconds;
  };
  const Case cases[] = {
      {"120", 120},
      {"+5", 5},
      {"007", 7},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"-5", std::nullopt},
      {"5 ", std::nullopt},
      {" 5", std::nullopt},
      {"\t5", std::nullopt},
      {"1.5", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"++5", std::nullopt},
      {"5\x7f", std::nullopt},
      {"\xd9\xa5", std::nullopt},  // ARABIC-INDIC DIGIT FIVE
  };
  for (const Case& c : cases) {
    // The value is printed between brackets so that leading or trailing blanks show in a failure
    // message.
    EXPECT_EQ(parse_retry_after(c.value), c.seconds) << "value: [" << c.value << "]";
  }
}

// Every local failure shares one shape: status 0, which no HTTP answer carries, and a compact body
// with code -1 whose reason is the code passed in. For example, SESSION_UNAVAILABLE gives
// {"code":-1,"reason":"SESSION_UNAVAILABLE"}.
TEST(LocalFailure, IsStatusZeroWithTheCompactCodeAndReason) {
  for (std::string_view code : {SESSION_UNAVAILABLE, INVALID_RESPONSE, SESSION_SAVE_FAILED}) {
    RelayResponse response = local_failure_response(code);
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.body, R"({"code":-1,"reason":")" + std::string(code) + R"("})");
  }
}

// A parsed Retry-After is added as a "retry_after" number only when the body is a JSON object. The
// object is then written back compactly with keys sorted at every depth, so { "reason":
// "SLOW_DOWN", "code": 429 } becomes {"code":429,"reason":"SLOW_DOWN","retry_after":120}. Header
// names match in any case, only the first Retry-After is read, and bodies other than objects keep
// their exact bytes. A 404 whose whole body is not one JSON value is replaced by
// kEndpointUnavailableBody.
TEST(SendRelayRequest, FoldsRetryAfterAndReplacesNonJson404Bodies) {
  const std::string unavailable(kEndpointUnavailableBody);
  struct Case {
    const char* name;
    uint16_t status;
    std::vector<HttpHeader> headers;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {"object gets retry_after in key order", 429, {{"Retry-After", "120"}},
       R"({ "reason": "SLOW_DOWN", "code": 429 })", R"({"code":429,"reason":"SLOW_DOWN","retry_after":120})"},
      {"nested keys sorted, non-ASCII kept", 200, {{"retry-after", "+5"}},
       "{\"b\":{\"z\":1,\"a\":[2.5,\"\xE9\x80\x9A\"]},\"a\":null}",
       "{\"a\":null,\"b\":{\"a\":[2.5,\"\xE9\x80\x9A\"],\"z\":1},\"retry_after\":5}"},
      {"existing retry_after replaced", 409, {{"Retry-After", "30"}},
       R"({"retry_after":9})", R"({"retry_after":30})"},
      {"array unchanged", 429, {{"Retry-After", "30"}}, "[1, 2]", "[1, 2]"},
      {"string unchanged", 429, {{"Retry-After", "30"}}, "\"wait\"", "\"wait\""},
      {"text unchanged", 429, {{"Retry-After", "30"}}, "<html>busy</html>", "<html>busy</html>"},
      {"trailing blank does not count", 429, {{"Retry-After", "5 "}}, R"({"code":1})", R"({"code":1})"},
      {"only the first header counts", 429, {{"Retry-After", "soon"}, {"Retry-After", "30"}},
       R"({"code":1})", R"({"code":1})"},
      {"a date does not count", 503, {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}},
       R"({"code":1})", R"({"code":1})"},
      {"404 empty", 404, {}, "", unavailable},
      {"404 html", 404, {}, "<html>Not Found</html>", unavailable},
      {"404 not UTF-8", 404, {}, "\xFF\xFE", unavailable},
      {"404 JSON followed by text", 404, {}, "{} x", unavailable},
      {"404 JSON null kept", 404, {}, "null", "null"},
      {"404 bare number kept", 404, {}, " 5 ", " 5 "},
      {"404 JSON object kept", 404, {}, R"({"code":404})", R"({"code":404})"},
      {"404 html with Retry-After has no retry_after", 404, {{"Retry-After", "30"}}, "<p>gone</p>",
       unavailable},
      {"500 html unchanged", 500, {}, "<html>oops</html>", "<html>oops</html>"},
      {"invalid UTF-8 replaced", 200, {}, "{\"message\":\"a\xFF\"}", "{\"message\":\"a\xEF\xBF\xBD\"}"},
  };
  // Each case gets its own client, so no queued answer or recorded request leaks into the next
  // case.
  for (const Case& c : cases) {
    FakeHttpClient client;
    // FakeHttpClient hands back an empty exchange once its queue is drained, so the single queued
    // answer serves exactly one request.
    client.answers.push_back(FakeHttpClient::answer(c.status, c.body, c.headers));
    std::optional<RelayResponse> response = send_relay_request(client, HttpRequest{});
    // ASSERT returns from the whole test, so a missing response stops the remaining cases; the
    // name says which case it was.
    ASSERT_TRUE(response) << c.name;
    // The status passes through unchanged even where the body is replaced.
    EXPECT_EQ(response->status, c.status) << c.name;
    EXPECT_EQ(response->body, c.expected) << c.name;
  }
}

// A well-formed body is taken as it came, any other is decoded lossily: the
// answer is the lossy decoding in both cases, at the edges of each range too.
TEST(SendRelayRequest, BodyIsTheLossyDecodingWhetherWellFormedOrNot) {
  // Cases sit at the edges of each UTF-8 length and at the usual malformed forms, plus an embedded
  // NUL.
  const std::string bodies[] = {
      "",
      "plain ASCII longer than one word of eight bytes",
      "\xE0\xA0\x80 \xED\x9F\xBF \xEF\xBF\xBF",                  // first, last before surrogates, last of 3 bytes
      "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF \xC2\x80 \xDF\xBF",   // the 4- and 2-byte ends
      "\xE0\x9F\xBF",                                             // overlong
      "\xED\xA0\x80",                                             // a surrogate
      "\xF4\x90\x80\x80",                                         // above U+10FFFF
      "\xF5\x80\x80\x80 \xC1\xBF \x80",                            // never a lead byte
      "twelve bytes\xE4\xB8",                                      // cut at the end after a long run
      "\xE4\xB8\xAD\xE6\x96\x87\xE2\x82\x41 and ASCII after",
      std::string("a\0b", 3),
  };
  for (const std::string& body : bodies) {
    FakeHttpClient client;
    client.answers.push_back(FakeHttpClient::answer(200, body, {}));
    std::optional<RelayResponse> response = send_relay_request(client, HttpRequest{});
    ASSERT_TRUE(response);
    // lossy_utf8 is the reference in both directions: well-formed bodies must come back byte for
    // byte, and malformed ones with exactly the replacements it makes.
    EXPECT_EQ(response->body, lossy_utf8(body));
  }
}

// A default HttpExchange has no head at all. cut_body has a status and part of a body but is not
// marked complete. Both must give nullopt, never a partial response.
TEST(SendRelayRequest, NoResponseUnlessTheWholeAnswerArrived) {
  HttpExchange no_head;
  HttpExchange cut_body = FakeHttpClient::answer(200, R"({"code":0)");
  cut_body.complete = false;
  for (const HttpExchange& exchange : {no_head, cut_body}) {
    FakeHttpClient client;
    client.answers.push_back(exchange);
    EXPECT_FALSE(send_relay_request(client, HttpRequest{}));
  }
}

// The empty subclass only gives these RelayFixture tests their own suite name.
class SendRelayRequestOnLoopback : public RelayFixture {};

TEST_F(SendRelayRequestOnLoopback, FoldsARetryAfterHeaderSentByTheRelay) {
  auto answer = test_relay::ScriptedResponse::json(429, Json{{"reason", "SLOW"}, {"code", 429}});
  answer.headers = {{"Retry-After", "120"}};
  relay->script("GET", "api/v1/customer/groups", answer);
  auto client = make_client();
  auto response = send_relay_request(*client, get("api/v1/customer/groups"));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 429);
  // The same folding as with the fake client, here with the header coming through the real client
  // from a live socket.
  EXPECT_EQ(response->body, R"({"code":429,"reason":"SLOW","retry_after":120})");
}

TEST_F(SendRelayRequestOnLoopback, ABodyCutShortIsNoResponse) {
  auto answer = test_relay::ScriptedResponse::json(200, Json{{"code", 0}, {"data", "0123456789"}});
  // With cut_off_after set, the relay stops the answer early. The transport must report no
  // response rather than a truncated body.
  answer.cut_off_after = 8;
  relay->script("GET", "api/v1/customer/groups", answer);
  auto client = make_client();
  EXPECT_FALSE(send_relay_request(*client, get("api/v1/customer/groups")));
}

TEST_F(SendRelayRequestOnLoopback, AClosedPortIsNoResponse) {
  HttpRequest request = get("api/v1/customer/groups");
  // The request is built while the relay exists, since get() reads relay->base_url(). The port is
  // kept only for the failure message.
  uint16_t port = relay->port();
  relay.reset();  // stops listening on that port
  auto client = make_client();
  EXPECT_FALSE(send_relay_request(*client, request)) << "port " << port;
}

}  // namespace
}  // namespace velloran
