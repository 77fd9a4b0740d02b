// send_authorized_request against the test relay: the bearer token, one
// renewal on HTTP 401 under session_lock, and every way a renewal can end.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <thread>

#include "relay/session_lock.h"
#include "relay/transport.h"
#include "relay_transport/support/relay_fixture.h"

namespace velloran {
namespace {

using test_relay::RecordedRequest;
using test_relay::ScriptedResponse;

// The request every test sends; the relay answers it 401 once its access token is revoked.
constexpr const char* kGroups = "api/v1/customer/groups";
// The renewal endpoint. The transport posts the refresh token here with no Authorization header,
// as the test at 216 checks.
constexpr const char* kRefresh = "api/v1/auth/refresh";

class SessionRenewal : public RelayFixture {
 protected:
  // Each call gets a fresh client. `caller` is the session the caller believes current, compared
  // against the store when a 401 comes back. make_test_client is the factory that the "no refresh
  // client" case below replaces with one returning null.
  std::optional<RelayResponse> send_groups(const CustomerSession& caller) {
    auto client = make_client();
    return send_authorized_request(*client, get(kGroups), kAccount, caller, sessions, make_test_client);
  }

  // Authorization values of matching requests, in arrival order; a request without the header
  // counts as "-" so that it still shows up.
  std::vector<std::string> bearers_of(const char* method, const char* endpoint) {
    std::vector<std::string> out;
    for (const RecordedRequest& r : relay->requests()) {
      if (r.method == method && r.endpoint == endpoint) out.push_back(r.header("Authorization").value_or("-"));
    }
    return out;
  }
};

TEST_F(SessionRenewal, AnAnswerOtherThan401IsReturnedAfterOneRequest) {
  CustomerSession session = store_session(relay_session());
  auto response = send_groups(session);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  // Exactly one request: nothing else, not even a refresh, reached the relay.
  EXPECT_EQ(relay->requests().size(), 1u);
  EXPECT_EQ(bearers_of("GET", kGroups), std::vector<std::string>{"Bearer access-1"});
  EXPECT_EQ(credentials.reads, 0);  // no renewal, so the store was not read
}

// After revoke_access_token, the relay refuses access-1, so the expected order is GET with
// access-1, POST refresh, then GET with access-2.
TEST_F(SessionRenewal, A401IsRenewedOnceAndTheRequestResentWithTheNewToken) {
  CustomerSession session = store_session(relay_session());
  relay->model().revoke_access_token();

  auto response = send_groups(session);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  auto requests = relay->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].endpoint, kRefresh);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, R"({"refresh_token":"refresh-1"})");
  // The refresh token in the body is the only credential sent; the expired bearer must not go
  // along.
  EXPECT_FALSE(requests[1].header("Authorization"));
  EXPECT_EQ(requests[1].header("Content-Type").value_or(""), "application/json");
  EXPECT_EQ(bearers_of("GET", kGroups), (std::vector<std::string>{"Bearer access-1", "Bearer access-2"}));

  auto stored = stored_session();
  ASSERT_TRUE(stored);
  CustomerSession expected = session;
  expected.access_token = "access-2";
  expected.refresh_token = "refresh-2";
  EXPECT_EQ(*stored, expected);  // base URL, API key and expires_at kept
  // The lock taken for the renewal is released before the call returns.
  EXPECT_FALSE(session_lock_held_by_this_thread());
}

// Any HTTP answer to the refresh is returned as the call's result. It follows the same body rules
// as send_relay_request (the 404 page replaced, Retry-After folded). The GET is not resent, so
// there are two requests, and the stored session stays untouched.
TEST_F(SessionRenewal, ARefusedRefreshIsPassedOnWithoutResending) {
  struct Case {
    const char* name;
    ScriptedResponse refresh;
    uint16_t status;
    std::string body;
  };
  const Case cases[] = {
      {"401", ScriptedResponse::json(401, Json{{"code", 401}, {"message", "expired"}}), 401,
       R"({"code":401,"message":"expired"})"},
      {"404 html", ScriptedResponse::text(404, "<html>no</html>"), 404, std::string(kEndpointUnavailableBody)},
      {"500 text", ScriptedResponse::text(500, "busy"), 500, "busy"},
      {"429 with Retry-After", [] {
         auto r = ScriptedResponse::json(429, Json{{"reason", "SLOW"}, {"code", 429}});
         r.headers = {{"Retry-After", "30"}};
         return r;
       }(),
       429, R"({"code":429,"reason":"SLOW","retry_after":30})"},
  };
  for (const Case& c : cases) {
    // Resetting the relay per case keeps each case's request count starting from zero.
    relay->reset();
    CustomerSession session = store_session(relay_session());
    relay->model().revoke_access_token();
    relay->script("POST", kRefresh, c.refresh);
    auto response = send_groups(session);
    ASSERT_TRUE(response) << c.name;
    EXPECT_EQ(response->status, c.status) << c.name;
    EXPECT_EQ(response->body, c.body) << c.name;
    EXPECT_EQ(relay->requests().size(), 2u) << c.name;
    EXPECT_EQ(*stored_session(), session) << c.name;
  }
}

// A 200 refresh counts only with a code 0 envelope and usable tokens. Each case breaks one
// condition: expires_in 0, a blank or empty or missing token, a nonzero code, or a body that is
// not JSON. All end as the INVALID_RESPONSE local failure, with no resend and the store unchanged.
TEST_F(SessionRenewal, ARefreshWithoutUsableTokensIsInvalidResponseAndChangesNothing) {
  const std::string invalid = R"({"code":-1,"reason":"INVALID_RESPONSE"})";
  const Json good_data{{"access_token", "A2"}, {"refresh_token", "R2"}, {"expires_in", 3600}};
  // `with` copies good_data and overrides one key, so each case differs from a valid answer in
  // exactly that field.
  auto with = [&](const char* key, Json value) {
    Json data = good_data;
    data[key] = std::move(value);
    return ScriptedResponse::json(200, Json{{"code", 0}, {"data", data}});
  };
  const std::pair<const char*, ScriptedResponse> cases[] = {
      {"expires_in 0", with("expires_in", 0)},
      {"blank refresh token", with("refresh_token", " \t\xE3\x80\x80")},
      {"empty access token", with("access_token", "")},
      {"refresh token missing", ScriptedResponse::json(200, Json{{"code", 0},
                                                                 {"data", Json{{"access_token", "A2"},
                                                                               {"expires_in", 60}}}})},
      {"failed envelope", ScriptedResponse::json(200, Json{{"code", 1}, {"data", good_data}})},
      {"not JSON", ScriptedResponse::text(200, "<html>ok</html>")},
  };
  for (const auto& [name, refresh] : cases) {
    relay->reset();
    CustomerSession session = store_session(relay_session());
    relay->model().revoke_access_token();
    relay->script("POST", kRefresh, refresh);
    auto response = send_groups(session);
    ASSERT_TRUE(response) << name;
    EXPECT_EQ(response->status, 0) << name;
    EXPECT_EQ(response->body, invalid) << name;
    EXPECT_EQ(relay->requests().size(), 2u) << name;
    EXPECT_EQ(*stored_session(), session) << name;
  }
}

// Absent, empty and blank refresh tokens all mean no refresh is attempted. The first 401 and its
// body are returned as they came, after a single request.
TEST_F(SessionRenewal, WithoutAUsableRefreshTokenTheFirst401IsReturned) {
  const std::optional<std::string> tokens[] = {std::nullopt, "", " \n\xC2\xA0"};
  for (const auto& token : tokens) {
    relay->reset();
    CustomerSession session = relay_session();
    session.refresh_token = token;
    store_session(session);
    relay->model().revoke_access_token();
    auto response = send_groups(session);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 401);
    EXPECT_EQ(response->body, R"({"code":401,"message":"token expired"})");
    EXPECT_EQ(relay->requests().size(), 1u);
  }
}

// The GET handler stores a different session before answering, so when the 401 arrives the store
// no longer matches `caller`. A changed base URL or API key, even by one trailing blank, makes the
// call SESSION_UNAVAILABLE. There is no refresh, and the replacement stays stored. Compare the
// test at 392, where only the tokens differ and the newer token is used.
TEST_F(SessionRenewal, ASessionChangedUnderTheCallIsUnavailable) {
  struct Case {
    const char* name;
    void (*change)(CustomerSession&);
  };
  const Case cases[] = {
      {"base URL", [](CustomerSession& s) { s.base_url += "v2/"; }},
      {"base URL with a blank", [](CustomerSession& s) { s.base_url += " "; }},
      {"API key", [](CustomerSession& s) { s.api_key = "sk-other"; }},
      {"API key and token", [](CustomerSession& s) {
         s.api_key = "sk-other";
         s.access_token = "access-9";
       }},
  };
  for (const Case& c : cases) {
    relay->reset();
    CustomerSession caller = store_session(relay_session());
    CustomerSession replaced = caller;
    c.change(replaced);
    // The account is activated again while the request is on its way.
    relay->handle("GET", kGroups, [&](const RecordedRequest& request) {
      store_session(replaced);
      return relay->model().answer(request);
    });
    relay->model().revoke_access_token();
    auto response = send_groups(caller);
    ASSERT_TRUE(response) << c.name;
    EXPECT_EQ(response->status, 0) << c.name;
    EXPECT_EQ(response->body, R"({"code":-1,"reason":"SESSION_UNAVAILABLE"})") << c.name;
    EXPECT_EQ(relay->count("POST", kRefresh), 0) << c.name;
    EXPECT_EQ(relay->requests().size(), 1u) << c.name;
    // The transport neither overwrites nor removes the session stored meanwhile.
    EXPECT_EQ(*stored_session(), replaced) << c.name;
  }
}

// While the refresh is in flight, the handler deletes the credential or stores a new sign-in. The
// transport reports SESSION_SAVE_FAILED, does not resend the GET, and leaves the store as the
// handler left it: a deleted credential stays deleted and a new sign-in is not overwritten.
TEST_F(SessionRenewal, ACredentialDeletedOrReplacedDuringTheRefreshIsLeftAsItIs) {
  struct Case {
    const char* name;
    std::function<void(const CustomerSession&)> meanwhile;
    bool left;  // a credential is stored afterwards
  };
  const Case cases[] = {
      {"deleted", [this](const CustomerSession&) { credentials.remove(*sessions.session_entry(kAccount)); }, false},
      {"signed in again", [this](const CustomerSession& caller) {
         CustomerSession again = caller;
         again.access_token = "access-signed-in";
         store_session(again);
       },
       true},
  };
  for (const Case& c : cases) {
    relay->reset();
    CustomerSession caller = store_session(relay_session());
    relay->model().revoke_access_token();
    std::optional<std::string> left;
    relay->handle("POST", kRefresh, [&](const RecordedRequest& request) {
      c.meanwhile(caller);
      // The raw stored credential is captured right after the change and before the refresh
      // answer, so the check at 388 can see that the final contents are still exactly these.
      left = credentials.get(sessions.session_entry(kAccount)->target_name());
      return relay->model().answer(request);
    });
    auto response = send_groups(caller);
    ASSERT_TRUE(response) << c.name;
    EXPECT_EQ(response->status, 0) << c.name;
    EXPECT_EQ(response->body, R"({"code":-1,"reason":"SESSION_SAVE_FAILED"})") << c.name;
    EXPECT_EQ(relay->count("GET", kGroups), 1) << c.name;
    EXPECT_EQ(left.has_value(), c.left) << c.name;
    EXPECT_EQ(credentials.get(sessions.session_entry(kAccount)->target_name()), left) << c.name;
  }
}

// The store already holds access-7, as if another call had renewed. `caller` still carries
// access-1. On the 401, the transport finds a newer token in the store and resends with it instead
// of posting a refresh.
TEST_F(SessionRenewal, AnAccessTokenRenewedMeanwhileIsUsedWithoutARefresh) {
  CustomerSession caller = store_session(relay_session());
  // Another call renewed after this one loaded its session.
  relay->model().revoke_access_token();
  // The relay's account is moved to the new tokens so that access-7 is accepted on the resend.
  test_relay::CustomerAccount account = relay->model().account();
  account.access_token = "access-7";
  account.refresh_token = "refresh-7";
  relay->model().set_account(account);
  CustomerSession renewed = caller;
  renewed.access_token = "access-7";
  renewed.refresh_token = "refresh-7";
  store_session(renewed);

  auto response = send_groups(caller);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(relay->count("POST", kRefresh), 0);
  EXPECT_EQ(bearers_of("GET", kGroups), (std::vector<std::string>{"Bearer access-1", "Bearer access-7"}));
}

// Scripted answers are used in the order given, as the "again" body shows. The refresh between
// them is answered by the model. The resend's 401 is returned as it is, with no second renewal:
// three requests, one refresh.
TEST_F(SessionRenewal, AResendAnswered401IsReturnedAfterThreeRequests) {
  CustomerSession session = store_session(relay_session());
  relay->script("GET", kGroups, ScriptedResponse::json(401, Json{{"code", 401}, {"message", "first"}}));
  relay->script("GET", kGroups, ScriptedResponse::json(401, Json{{"code", 401}, {"message", "again"}}));
  auto response = send_groups(session);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 401);
  EXPECT_EQ(response->body, R"({"code":401,"message":"again"})");
  EXPECT_EQ(relay->requests().size(), 3u);
  EXPECT_EQ(relay->count("POST", kRefresh), 1);
}

// Unreadable or unreachable storage gives SESSION_UNAVAILABLE after the first GET only. A failed
// write gives SESSION_SAVE_FAILED after the refresh, so two requests. A null refresh client, or a
// session base URL from which no refresh URL can be joined, gives no response at all. The first
// GET still reaches the relay because get() builds its URL from the relay, not the session.
TEST_F(SessionRenewal, LocalFailuresComeBackInTheShapeOfServiceFailures) {
  struct Case {
    const char* name;
    void (*arrange)(MemoryCredentialStore&);
    bool refresh_client;
    std::optional<std::string> body;  // none: no response
    int requests;
    // nullptr keeps the relay's base URL from relay_session().
    const char* base_url = nullptr;  // the session's base URL when not the relay's
  };
  const Case cases[] = {
      {"stored session unreadable", [](MemoryCredentialStore& c) { c.read_outcome = CredentialOutcome::kFailed; },
       true, R"({"code":-1,"reason":"SESSION_UNAVAILABLE"})", 1},
      {"store unreachable", [](MemoryCredentialStore& c) { c.connect_outcome = CredentialOutcome::kUnreachable; },
       true, R"({"code":-1,"reason":"SESSION_UNAVAILABLE"})", 1},
      {"renewed session not saved", [](MemoryCredentialStore& c) { c.write_outcome = CredentialOutcome::kFailed; },
       true, R"({"code":-1,"reason":"SESSION_SAVE_FAILED"})", 2},
      {"no refresh client", [](MemoryCredentialStore&) {}, false, std::nullopt, 1},
      {"no refresh URL", [](MemoryCredentialStore&) {}, true, std::nullopt, 1, "ftp://relay.invalid/"},
  };
  for (const Case& c : cases) {
    relay->reset();
    // Faults injected by an earlier case are cleared so that each case sees only its own.
    credentials.read_outcome.reset();
    credentials.write_outcome.reset();
    credentials.connect_outcome.reset();
    CustomerSession session = relay_session();
    if (c.base_url) session.base_url = c.base_url;
    store_session(session);
    relay->model().revoke_access_token();
    c.arrange(credentials);
    auto client = make_client();
    HttpClientFactory factory = c.refresh_client ? HttpClientFactory(make_test_client)
                                                 : HttpClientFactory([] { return std::unique_ptr<HttpClient>(); });
    auto response = send_authorized_request(*client, get(kGroups), kAccount, session, sessions, factory);
    EXPECT_EQ(response.has_value(), c.body.has_value()) << c.name;
    if (response && c.body) {
      EXPECT_EQ(response->status, 0) << c.name;
      EXPECT_EQ(response->body, *c.body) << c.name;
    }
    EXPECT_EQ(static_cast<int>(relay->requests().size()), c.requests) << c.name;
    // The lock is checked as released on failing paths too, not only after success.
    EXPECT_FALSE(session_lock_held_by_this_thread()) << c.name;
  }
}

// A cut-off answer at any step gives nullopt. The first loop cuts the first GET, then the refresh.
// The last part lets the renewal succeed and cuts only the resend.
TEST_F(SessionRenewal, NoAnswerAnywhereIsNoResponse) {
  auto cut = ScriptedResponse::json(200, Json{{"code", 0}});
  cut.cut_off_after = 3;
  struct Case {
    const char* name;
    const char* method;
    const char* endpoint;
  };
  const Case cases[] = {
      {"first send", "GET", kGroups},
      {"refresh", "POST", kRefresh},
  };
  for (const Case& c : cases) {
    relay->reset();
    CustomerSession session = store_session(relay_session());
    relay->model().revoke_access_token();
    // The scripted answer replaces the model's answer for that one request, so the refresh in the
    // first case is never reached.
    relay->script(c.method, c.endpoint, cut);
    EXPECT_FALSE(send_groups(session)) << c.name;
  }
  // The resend: renewed, then cut short.
  relay->reset();
  CustomerSession session = store_session(relay_session());
  relay->script("GET", kGroups, ScriptedResponse::json(401, Json{{"code", 401}}));
  relay->script("GET", kGroups, cut);
  EXPECT_FALSE(send_groups(session));
  EXPECT_EQ(relay->requests().size(), 3u);
  EXPECT_EQ(stored_session()->access_token, "access-2");  // the renewal itself was kept
}

// An access token holding CR LF cannot be a header value. The call gives no response and nothing
// reaches the relay; the session need not even be stored.
TEST_F(SessionRenewal, ATokenThatCannotBeAHeaderIsNeverSent) {
  CustomerSession session = relay_session();
  session.access_token = "access-1\r\nX-Injected: yes";
  EXPECT_FALSE(send_groups(session));
  EXPECT_TRUE(relay->requests().empty());
}

// All twenty meet the 401 together, yet only one refresh may happen. Every call must end with 200.
TEST_F(SessionRenewal, TwentyCallsMeeting401TogetherRenewOnceAndAllSucceed) {
  constexpr int kCalls = 20;
  CustomerSession session = store_session(relay_session());
  relay->model().revoke_access_token();
  // Slowing the refresh keeps it in flight while the other callers reach their own 401.
  relay->model().set_refresh_delay(std::chrono::milliseconds(200));

  // Hold every first request until all twenty have arrived, so that all of
  // them meet the 401 at the same moment.
  std::mutex mutex;
  std::condition_variable all_arrived;
  int arrived = 0;
  // Each first request, still carrying access-1, is held until all twenty have arrived or ten
  // seconds pass. notify_all on every arrival lets the waiters recheck the count. Resends with
  // access-2 pass straight through.
  relay->handle("GET", kGroups, [&](const RecordedRequest& request) {
    if (request.header("Authorization") == "Bearer access-1") {
      std::unique_lock lock(mutex);
      ++arrived;
      all_arrived.notify_all();
      all_arrived.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= kCalls; });
    }
    return relay->model().answer(request);
  });

  std::vector<std::optional<RelayResponse>> responses(kCalls);
  std::vector<std::thread> calls;
  for (int i = 0; i < kCalls; ++i) {
    // Each thread writes only its own slot. `session` is shared but only read.
    calls.emplace_back([&, i] { responses[i] = send_groups(session); });
  }
  for (auto& call : calls) call.join();

  // twenty arrivals prove all first requests were held at the same time, not one after another.
  EXPECT_EQ(arrived, kCalls);
  // One refresh in all. The other callers, like the test at 392, pick up access-2 from the store
  // and resend without renewing.
  EXPECT_EQ(relay->count("POST", kRefresh), 1);
  for (const auto& response : responses) {
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
  }
  auto bearers = bearers_of("GET", kGroups);
  // Forty GETs: twenty first sends with access-1 and twenty resends with access-2.
  ASSERT_EQ(bearers.size(), 2u * kCalls);
  EXPECT_EQ(std::count(bearers.begin(), bearers.end(), "Bearer access-2"), kCalls);
  EXPECT_EQ(stored_session()->access_token, "access-2");
}

}  // namespace
}  // namespace velloran
