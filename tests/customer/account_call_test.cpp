// The rules that all nine account commands keep: local failures before the
// send, the relay's refusals passed on, answers that are not JSON, and the one
// renewal on HTTP 401.
#include "customer/account_call.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "customer/support/account_commands_fixture.h"

namespace velloran {
namespace {

using test_relay::ScriptedResponse;

// The renewal endpoint; tests count its calls to see how many renewals a command set off.
constexpr const char* kRefresh = "api/v1/auth/refresh";

// Only statuses 200 to 299 with a successful envelope count as good. The bounds 199 and 300, as
// well as 0, 401 and 65535, fail, and so does 200 with `success` false.
TEST(GoodAnswer, NeedsA2xxStatusAndEnvelopeSuccess) {
  struct Case {
    uint16_t status;
    bool success;
    bool good;
  };
  const Case cases[] = {{200, true, true},   {204, true, true},  {299, true, true},
                        {199, true, false},  {300, true, false}, {0, true, false},
                        {200, false, false}, {401, true, false}, {65535, true, false}};
  for (const Case& c : cases) EXPECT_EQ(is_good_answer(c.status, c.success), c.good) << c.status;
}

// With no session stored, every command fails with status 0 and the store's sentence, before any
// request reaches the relay.
TEST_F(AccountCommandsTest, AMissingSessionIsReportedWithTheStoreSentenceAndNothingIsSent) {
  for (const AccountCommand& command : account_commands()) {
    EXPECT_EQ(run(command),
              failed(command, R"({"success":false,"status":0,"reason":"找不到该账号的安全凭据，请重新添加账号。")"))
        << command.name;
  }
  EXPECT_TRUE(relay->requests().empty());
}

// Each store failure, an unreachable store or a stored secret that is not JSON, passes its own
// sentence on unchanged, with status 0 and nothing sent.
TEST_F(AccountCommandsTest, StoreFailuresPassTheirSentenceOn) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string reason;
  };
  const Case cases[] = {
      {"unreachable store", [this] { credentials.connect_outcome = CredentialOutcome::kUnreachable; },
       std::string(kStoreUnreachableText)},
      {"corrupt secret", [this] { store_raw_session_text("{not json"); }, std::string(kSessionCorruptText)},
  };
  for (const Case& c : cases) {
    // Cleared before each case so that the unreachable outcome of the first case does not also
    // apply to the corrupt-secret case.
    credentials.connect_outcome.reset();
    c.arrange();
    for (const AccountCommand& command : account_commands()) {
      EXPECT_EQ(run(command), failed(command, R"({"success":false,"status":0,"reason":")" + c.reason + "\""))
          << c.name << " " << command.name;
    }
  }
  EXPECT_TRUE(relay->requests().empty());
}

// A stored base URL that cannot be joined with an endpoint fails as CONFIG_ERROR before any
// request. The cases are a mailto address, text that is no URL, and an ftp URL.
TEST_F(AccountCommandsTest, ABaseUrlThatDoesNotJoinIsAConfigError) {
  CustomerSession session = relay_session();
  for (const char* base : {"mailto:someone@qq.com", "not a url", "ftp://127.0.0.1/relay/"}) {
    session.base_url = base;
    store_session(session);
    for (const AccountCommand& command : account_commands()) {
      EXPECT_EQ(run(command), failed(command, R"({"success":false,"status":0,"reason":"CONFIG_ERROR")"))
          << base << " " << command.name;
    }
  }
  EXPECT_TRUE(relay->requests().empty());
}

TEST_F(AccountCommandsTest, NoClientOrNoAnswerIsANetworkError) {
  store_session(relay_session());
  // A client factory that returns null stands for "no client", and each command must fail without
  // sending.
  AccountServices no_client{sessions, [] { return std::unique_ptr<HttpClient>(); }};
  for (const AccountCommand& command : account_commands()) {
    EXPECT_EQ(command.run(no_client, kAccount),
              failed(command, R"({"success":false,"status":0,"reason":"NETWORK_ERROR")"))
        << command.name;
  }
  EXPECT_TRUE(relay->requests().empty());

  // A body cut short is no answer either.
  for (const AccountCommand& command : account_commands()) {
    // The 200-byte padding makes the JSON body far longer than the 10 bytes let through, so the
    // cut always falls inside the body.
    ScriptedResponse cut =
        ScriptedResponse::json(200, Json{{"code", 0}, {"data", {{"padding", std::string(200, 'x')}}}});
    cut.cut_off_after = 10;
    relay->script(command.method, command.endpoint, cut);
    EXPECT_EQ(run(command), failed(command, R"({"success":false,"status":0,"reason":"NETWORK_ERROR")")) << command.name;
  }

  // Nothing listens on the port any more.
  relay.reset();
  // With the relay destroyed, each connection attempt finds no listener and must also end as
  // NETWORK_ERROR.
  for (const AccountCommand& command : account_commands()) {
    EXPECT_EQ(run(command), failed(command, R"({"success":false,"status":0,"reason":"NETWORK_ERROR")")) << command.name;
  }
}

// A relay that never stops sending must be cut off by a bound on what is read, not by the total
// time limit. The cases are a 1 GiB body, chunks without end and a head without end. The elapsed
// time for each command must stay under kHttpTotalTimeout.
TEST_F(AccountCommandsTest, AFloodingRelayIsANetworkErrorWithinTheTimeLimit) {
  using Flood = ScriptedResponse::Flood;
  store_session(relay_session());
  struct Case {
    const char* name;
    ScriptedResponse response;
  };
  const Case cases[] = {
      {"a 1 GiB body", ScriptedResponse::flooding(Flood::kLongBody, uint64_t{1} << 30)},
      {"a chunked body without end", ScriptedResponse::flooding(Flood::kEndlessChunks)},
      {"a head without end", ScriptedResponse::flooding(Flood::kEndlessHead)},
  };
  for (const Case& c : cases) {
    for (const AccountCommand& command : account_commands()) {
      relay->script(command.method, command.endpoint, c.response);
      auto started = std::chrono::steady_clock::now();
      EXPECT_EQ(run(command), failed(command, R"({"success":false,"status":0,"reason":"NETWORK_ERROR")"))
          << c.name << " " << command.name;
      // Stopped by the bound, not by the time limit.
      EXPECT_LT(std::chrono::steady_clock::now() - started, kHttpTotalTimeout) << c.name << " " << command.name;
    }
  }
  // The stored token is unchanged, so no flood answer was taken as a 401 that led to a renewal.
  EXPECT_EQ(stored_session()->access_token, relay_session().access_token);
}

// A refused answer keeps its status. A numeric `code` is passed on, and the reason comes from
// `reason` first, then `message`, even an empty one, else REQUEST_FAILED. A text `code` becomes
// the reason, with no code field. A body that is not JSON gives INVALID_RESPONSE, except on 404,
// where it gives ENDPOINT_UNAVAILABLE with code 404. JSON null on 404 is REQUEST_FAILED.
TEST_F(AccountCommandsTest, RefusedAnswersPassStatusCodeAndMessageOn) {
  struct Case {
    const char* name;
    ScriptedResponse response;
    std::string head;
  };
  // A success envelope (code 0) on status 500 still fails, because both status and envelope must
  // agree.
  const Case cases[] = {
      {"code 1 without message", ScriptedResponse::json(200, Json{{"code", 1}}),
       R"({"success":false,"status":200,"code":1,"reason":"REQUEST_FAILED")"},
      {"500 with message", ScriptedResponse::json(500, Json{{"code", 500}, {"message", "服务器繁忙"}}),
       R"({"success":false,"status":500,"code":500,"reason":"服务器繁忙")"},
      {"empty message", ScriptedResponse::json(400, Json{{"code", 400}, {"message", ""}}),
       R"({"success":false,"status":400,"code":400,"reason":"")"},
      {"reason before message",
       ScriptedResponse::json(403, Json{{"code", 403}, {"reason", "FORBIDDEN"}, {"message", "no"}}),
       R"({"success":false,"status":403,"code":403,"reason":"FORBIDDEN")"},
      {"success envelope on 500", ScriptedResponse::json(500, Json{{"code", 0}, {"data", nullptr}}),
       R"({"success":false,"status":500,"code":0,"reason":"REQUEST_FAILED")"},
      {"text code", ScriptedResponse::json(200, Json{{"code", "QUOTA_EXCEEDED"}}),
       R"({"success":false,"status":200,"reason":"QUOTA_EXCEEDED")"},
      {"HTML on 200", ScriptedResponse::text(200, "<html>ok</html>"),
       R"({"success":false,"status":200,"reason":"INVALID_RESPONSE")"},
      {"empty body on 200", ScriptedResponse::text(200, "", "application/json"),
       R"({"success":false,"status":200,"reason":"INVALID_RESPONSE")"},
      {"HTML on 500", ScriptedResponse::text(500, "<html>oops</html>"),
       R"({"success":false,"status":500,"reason":"INVALID_RESPONSE")"},
      {"HTML on 404", ScriptedResponse::text(404, "<html>not found</html>"),
       R"({"success":false,"status":404,"code":404,"reason":"ENDPOINT_UNAVAILABLE")"},
      {"JSON null on 404", ScriptedResponse::text(404, "null", "application/json"),
       R"({"success":false,"status":404,"reason":"REQUEST_FAILED")"},
  };
  // Stored once; each case scripts a new answer for every endpoint before its command runs.
  store_session(relay_session());
  for (const Case& c : cases) {
    for (const AccountCommand& command : account_commands()) {
      relay->script(command.method, command.endpoint, c.response);
      EXPECT_EQ(run(command), failed(command, c.head)) << c.name << " " << command.name;
    }
  }
}

// Even with `data` present, a refused answer reports `items` as null rather than the groups it
// carried.
TEST_F(AccountCommandsTest, ARefusedAnswerDropsItsPayload) {
  store_session(relay_session());
  relay->script(
      "GET", "api/v1/customer/groups",
      ScriptedResponse::json(
          200, Json{{"code", 7},
                    {"message", "busy"},
                    {"data",
                     Json::array({Json{{"id", 1}, {"name", "g"}, {"platform", "openai"}, {"rate_multiplier", 1}}})}}));
  EXPECT_EQ(get_customer_groups(services(), {kAccount}),
            R"({"success":false,"status":200,"code":7,"reason":"busy","items":null})");
}

// After the access token is revoked, each renewing command gets a 401, renews once and sends
// again. That makes two calls to its endpoint and one refresh. The stored session then holds
// `access-2` and `refresh-2` but keeps its API key. Commands that do not renew are skipped.
TEST_F(AccountCommandsTest, A401IsRenewedOnceAndTheRenewedSessionIsKept) {
  for (const AccountCommand& command : account_commands()) {
    if (!command.renews) continue;
    // Resets the relay's counts and scripts so each command's counts start from zero.
    relay->reset();
    CustomerSession session = store_session(relay_session());
    relay->model().revoke_access_token();

    std::string result = run(command);
    EXPECT_TRUE(result.starts_with(R"({"success":true,"status":200,"code":0,"reason":null)")) << command.name << result;
    EXPECT_EQ(relay->count(command.method, command.endpoint), 2) << command.name;
    EXPECT_EQ(relay->count("POST", kRefresh), 1) << command.name;
    auto stored = stored_session();
    ASSERT_TRUE(stored) << command.name;
    EXPECT_EQ(stored->access_token, "access-2") << command.name;
    EXPECT_EQ(stored->refresh_token, "refresh-2") << command.name;
    EXPECT_EQ(stored->api_key, session.api_key) << command.name;
  }
}

// When renewal fails, the command is not sent again, so its endpoint sees exactly one call. The
// result is the command's own 401 if there is no refresh token, or the refresh's own refusal. A
// refresh answer with `expires_in` 0 gives INVALID_RESPONSE, and a session that cannot be saved
// gives SESSION_SAVE_FAILED; both carry status 0 and code -1.
TEST_F(AccountCommandsTest, AFailedRenewalEndsWithWhatTheTransportReturns) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string head;
    int refreshes;
  };
  const Case cases[] = {
      {"no refresh token",
       [this] {
         CustomerSession session = relay_session();
         session.refresh_token.reset();
         store_session(session);
       },
       R"({"success":false,"status":401,"code":401,"reason":"token expired")", 0},
      {"refresh refused",
       [this] {
         store_session(relay_session());
         relay->script("POST", kRefresh, ScriptedResponse::json(401, Json{{"code", 401}, {"message", "expired"}}));
       },
       R"({"success":false,"status":401,"code":401,"reason":"expired")", 1},
      {"refresh answer unusable",
       [this] {
         store_session(relay_session());
         relay->script(
             "POST", kRefresh,
             ScriptedResponse::json(
                 200, Json{{"code", 0}, {"data", {{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 0}}}}));
       },
       R"({"success":false,"status":0,"code":-1,"reason":"INVALID_RESPONSE")", 1},
      {"renewed session cannot be saved",
       [this] {
         store_session(relay_session());
         credentials.write_outcome = CredentialOutcome::kFailed;
       },
       R"({"success":false,"status":0,"code":-1,"reason":"SESSION_SAVE_FAILED")", 1},
  };
  for (const Case& c : cases) {
    for (const AccountCommand& command : account_commands()) {
      if (!command.renews) continue;
      relay->reset();
      // Cleared each round so that the failed write arranged by the last case does not carry into
      // the next command or case.
      credentials.write_outcome.reset();
      c.arrange();
      relay->model().revoke_access_token();
      EXPECT_EQ(run(command), failed(command, c.head)) << c.name << " " << command.name;
      EXPECT_EQ(relay->count(command.method, command.endpoint), 1) << c.name << " " << command.name;
      EXPECT_EQ(relay->count("POST", kRefresh), c.refreshes) << c.name << " " << command.name;
    }
  }
}

// Every command starts on the same revoked token. All must succeed while the relay sees one
// refresh, so commands that meet the 401 during a renewal wait for it instead of starting their
// own.
TEST_F(AccountCommandsTest, CommandsStartedTogetherOnAnExpiredTokenShareOneRenewal) {
  store_session(relay_session());
  relay->model().revoke_access_token();
  // Holds the renewal open so that every command meets the 401 first.
  relay->model().set_refresh_delay(std::chrono::milliseconds(300));
  const std::vector<AccountCommand>& commands = account_commands();
  std::vector<std::string> results(commands.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < commands.size(); ++i) {
    // Each thread writes only its own slot and copies `i`, so the vector needs no lock.
    threads.emplace_back([&, i] { results[i] = run(commands[i]); });
  }
  for (std::thread& thread : threads) thread.join();

  for (size_t i = 0; i < commands.size(); ++i) {
    EXPECT_TRUE(results[i].starts_with(R"({"success":true,"status":200,"code":0,"reason":null)"))
        << commands[i].name << " " << results[i];
  }
  EXPECT_EQ(relay->count("POST", kRefresh), 1);
  EXPECT_EQ(stored_session()->access_token, "access-2");
}

// Commands that succeed without renewal must not write the session back: the write count and the
// stored session stay as they were.
TEST_F(AccountCommandsTest, TheSessionSnapshotIsNotWrittenBack) {
  CustomerSession session = store_session(relay_session());
  int writes = credentials.writes;
  for (const AccountCommand& command : account_commands()) run(command);
  EXPECT_EQ(credentials.writes, writes);
  EXPECT_EQ(*stored_session(), session);
}

}  // namespace
}  // namespace velloran
