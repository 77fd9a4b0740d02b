/*
 * Acts as a scripted in-memory customer relay for tests: answer routes each recorded request by
 * method and endpoint to a canned JSON or HTML response. One mutex guards the account, the token
 * serial, the renewal count, the refresh delay and the per-endpoint data, and tests can change any
 * of these between requests through the setters. Activation, login and email binding issue fresh
 * credentials through rotate, while refresh trades the current refresh token for a new pair. Most
 * account endpoints require the current access token as a Bearer header, and unknown routes get a
 * 404 page.
 */
#include "test_relay/customer_model.h"

#include <regex>

namespace velloran::test_relay {
namespace {

// Wraps data in the success envelope with code 0 and message ok, which is the shape of every 200
// JSON response here.
Json envelope(Json data) { return Json{{"code", 0}, {"message", "ok"}, {"data", std::move(data)}}; }

// Returned wherever a request lacks a valid token.
ScriptedResponse unauthorized() {
  return ScriptedResponse::json(401, Json{{"code", 401}, {"message", "token expired"}});
}

Json default_group(int64_t id, const char* name) {
  return Json{{"id", id},
              {"name", name},
              {"description", "test group"},
              {"platform", "openai"},
              {"rate_multiplier", 1.0}};
}

// Holds canned payloads keyed by endpoint path with no leading slash. answer serves data_[path]
// for these routes, and reset restores them.
std::map<std::string, Json> default_data() {
  std::map<std::string, Json> data;
  data["api/v1/customer/groups"] = Json::array({default_group(7, "standard"), default_group(8, "fast")});
  data["api/v1/keys"] = Json{{"items", Json::array({Json{{"id", 42},
                                                          {"name", "客户客户端"},
                                                          {"status", "active"},
                                                          {"group", default_group(7, "standard")}}})}};
  // The client shows usage only when a remaining amount is given.
  data["v1/usage"] = Json{{"mode", "balance"}, {"isValid", true}, {"balance", 20.0},
                          {"remaining", 12.5},  {"unit", "USD"}};
  data["api/usage/details"] = Json{{"items", Json::array({Json{{"id", 1},
                                                               {"model", "gpt-5"},
                                                               {"created_at", "2025-01-01T00:00:00Z"},
                                                               {"input_tokens", 100},
                                                               {"output_tokens", 20}}})}};
  data["api/notifications"] = Json{{"items", Json::array({Json{{"id", 3},
                                                               {"title", "通知"},
                                                               {"content", "welcome"},
                                                               {"created_at", "2025-01-01T00:00:00Z"},
                                                               {"read", false}}})}};
  // A null entry still produces a 200 envelope, with "data" set to null.
  data["api/notifications/read"] = nullptr;
  data["api/v1/customer/recharge"] = Json{{"expires_at", "2030-01-01T00:00:00Z"}};
  data["api/v1/customer/email/send-code"] = Json{{"expires_in", 300}};
  data["api/v1/auth/logout"] = nullptr;
  return data;
}

// Returns the text after the seven-character "Bearer " prefix, so "Bearer access-2" gives
// "access-2". A missing header or any other prefix gives nullopt.
std::optional<std::string> bearer(const RecordedRequest& request) {
  auto value = request.header("Authorization");
  if (!value || value->rfind("Bearer ", 0) != 0) return std::nullopt;
  return value->substr(7);
}

}  // namespace

CustomerModel::CustomerModel() : data_(default_data()) {}

CustomerAccount CustomerModel::account() const {
  std::lock_guard lock(mutex_);
  return account_;
}

void CustomerModel::set_account(CustomerAccount account) {
  std::lock_guard lock(mutex_);
  account_ = std::move(account);
  access_revoked_ = false;
}

void CustomerModel::revoke_access_token() {
  std::lock_guard lock(mutex_);
  access_revoked_ = true;
}

void CustomerModel::set_refresh_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  refresh_delay_ = delay;
}

void CustomerModel::set_data(const std::string& endpoint, Json data) {
  std::lock_guard lock(mutex_);
  data_[endpoint] = std::move(data);
}

int CustomerModel::renewals() const {
  std::lock_guard lock(mutex_);
  return renewals_;
}

// Returns the model to its starting state; with serial_ back at 1, the next issued tokens are
// access-2 and refresh-2.
void CustomerModel::reset() {
  std::lock_guard lock(mutex_);
  account_ = CustomerAccount{};
  access_revoked_ = false;
  serial_ = 1;
  renewals_ = 0;
  refresh_delay_ = std::chrono::milliseconds(0);
  data_ = default_data();
}

// Callers must already hold mutex_. Each call bumps serial_, so both tokens change together and
// the old ones stop matching. Clearing access_revoked_ makes the new access token usable.
void CustomerModel::rotate() {
  ++serial_;
  account_.access_token = "access-" + std::to_string(serial_);
  account_.refresh_token = "refresh-" + std::to_string(serial_);
  access_revoked_ = false;
}

// Runs with mutex_ held by answer. Only the access and refresh tokens rotate; api_key stays the
// same.
ScriptedResponse CustomerModel::issue_credentials() {
  rotate();
  Json user{{"id", account_.user_id},
            {"username", "customer"},
            {"email", account_.email},
            {"email_verified", true},
            {"binding_required", false},
            {"can_bind_email", false}};
  Json data{{"access_token", account_.access_token},
            {"refresh_token", account_.refresh_token},
            {"api_key", account_.api_key},
            {"expires_in", account_.expires_in},
            {"expires_at", "2030-01-01T00:00:00Z"},
            {"user", std::move(user)}};
  return ScriptedResponse::json(200, envelope(std::move(data)));
}

ScriptedResponse CustomerModel::refresh(const RecordedRequest& request) {
  // The body is parsed before the lock is taken, since parsing only reads the request.
  auto body = parse_json(request.body);
  std::lock_guard lock(mutex_);
  ScriptedResponse out;
  const Json* token = nullptr;
  if (body.ok() && body->is_object() && body->contains("refresh_token"))
    token = &(*body)["refresh_token"];
  // Missing, non-string or stale refresh tokens get a 401. After one success the old token no
  // longer matches, so replaying it fails.
  if (token == nullptr || !token->is_string() || *token != account_.refresh_token) {
    out = ScriptedResponse::json(401, Json{{"code", 401}, {"message", "refresh token expired"}});
  } else {
    rotate();
    ++renewals_;
    out = ScriptedResponse::json(200, envelope(Json{{"access_token", account_.access_token},
                                                    {"refresh_token", account_.refresh_token},
                                                    {"expires_in", account_.expires_in}}));
  }
  // The delay applies to both success and failure, so a test can keep a refresh in flight.
  out.delay = refresh_delay_;
  return out;
}

ScriptedResponse CustomerModel::answer(const RecordedRequest& request) {
  const std::string& path = request.endpoint;
  const std::string& method = request.method;
  // Refresh is handled before the lock is taken because refresh locks mutex_ itself, and
  // std::mutex is not recursive.
  if (method == "POST" && path == "api/v1/auth/refresh") return refresh(request);

  std::lock_guard lock(mutex_);
  auto token = bearer(request);
  // signed_in needs the current access token and no revocation. revoke_access_token makes it false
  // until the next rotate or set_account.
  bool signed_in = token && *token == account_.access_token && !access_revoked_;

  if (method == "POST" && path == "api/v1/customer/activate") {
    auto body = parse_json(request.body);
    // Any non-empty string code is accepted; it is never compared with the account.
    if (!body.ok() || !body->is_object() || !(*body)["code"].is_string() ||
        (*body)["code"].get<std::string>().empty())
      return ScriptedResponse::json(400, Json{{"code", 400}, {"reason", "CREDENTIALS_REQUIRED"}});
    return issue_credentials();
  }
  if (method == "POST" && path == "api/v1/customer/login") {
    auto body = parse_json(request.body);
    // JSON values are compared, so a missing field or a non-string value never equals the stored
    // email or password.
    if (!body.ok() || !body->is_object() || (*body)["email"] != account_.email ||
        (*body)["password"] != account_.password)
      return ScriptedResponse::json(400, Json{{"code", 400}, {"reason", "INVALID_CREDENTIALS"}});
    return issue_credentials();
  }
  if (method == "POST" && path == "api/v1/customer/email/bind") {
    if (!signed_in) return unauthorized();
    return issue_credentials();
  }
  if (method == "POST" && path == "api/v1/customer/email/send-code") {
    auto body = parse_json(request.body);
    // Only the bind purpose needs sign-in; any other purpose gets the code response without a
    // token.
    bool bind = body.ok() && body->is_object() && (*body)["purpose"] == "bind";
    if (bind && !signed_in) return unauthorized();
    return ScriptedResponse::json(200, envelope(data_[path]));
  }
  // Logout succeeds whether or not a token is sent.
  if (method == "POST" && path == "api/v1/auth/logout")
    return ScriptedResponse::json(200, envelope(data_[path]));
  if (method == "GET" && path == "v1/usage") {
    // Usage checks the Bearer value against api_key, not against the access token.
    if (!token || *token != account_.api_key) return unauthorized();
    return ScriptedResponse::json(200, envelope(data_[path]));
  }
  if (method == "GET" && path == "api/v1/customer/me") {
    if (!signed_in) return unauthorized();
    return ScriptedResponse::json(200, envelope(Json{{"id", account_.user_id},
                                                     {"username", "customer"},
                                                     {"email", account_.email},
                                                     {"email_verified", true},
                                                     {"binding_required", false},
                                                     {"can_bind_email", false}}));
  }
  // For example, PUT api/v1/customer/api-keys/42/group with {"group_id":8} returns api_key_id 42
  // and group 8 named "switched". A body with no usable group_id falls back to 7.
  static const std::regex switch_group("api/v1/customer/api-keys/([0-9]+)/group");
  std::smatch match;
  if (method == "PUT" && std::regex_match(path, match, switch_group)) {
    if (!signed_in) return unauthorized();
    auto body = parse_json(request.body);
    int64_t group_id = 7;
    if (body.ok() && body->is_object()) group_id = as_int64((*body)["group_id"]).value_or(7);
    return ScriptedResponse::json(
        200, envelope(Json{{"api_key_id", std::stoll(match[1].str())},
                           {"group", default_group(group_id, "switched")}}));
  }
  // Lists the routes that only need sign-in and then return the stored data for their endpoint.
  static const char* const kAccountCalls[][2] = {
      {"GET", "api/v1/keys"},          {"GET", "api/v1/customer/groups"},
      {"POST", "api/v1/customer/recharge"}, {"POST", "api/usage/details"},
      {"GET", "api/notifications"},    {"POST", "api/notifications/read"},
  };
  for (const auto& call : kAccountCalls) {
    if (method != call[0] || path != call[1]) continue;
    if (!signed_in) return unauthorized();
    return ScriptedResponse::json(200, envelope(data_[path]));
  }
  // The 404 is plain HTML, so clients can be tested against an error body that is not JSON.
  return ScriptedResponse::text(404, "<html><body><h1>404 Not Found</h1></body></html>");
}

}  // namespace velloran::test_relay
