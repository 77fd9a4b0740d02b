#include "customer/customer_auth.h"

#include <optional>
#include <string>

#include "customer/issued_session.h"
#include "relay/envelope.h"
#include "relay/failure_results.h"
#include "relay/input_checks.h"
#include "relay/page_items.h"
#include "relay/session_lock.h"
#include "relay/transport.h"
#include "net/unicode_trim.h"
#include "net/url.h"
#include "net/utf8.h"

namespace velloran {
namespace {

Json optional_json(const auto& value) { return value ? Json(*value) : Json(nullptr); }

// The joined endpoint when it is an https URL.
std::optional<std::string> https_endpoint(std::string_view base_url, std::string_view endpoint) {
  std::optional<std::string> url = join_endpoint_url(base_url, endpoint);
  if (!url) return std::nullopt;
  std::optional<Url> parsed = parse_url(*url);
  if (!parsed || parsed->scheme != "https") return std::nullopt;
  return url;
}

HttpRequest auth_request(const CustomerAuthRequest& request, const std::string& email, std::string url,
                         const std::optional<CustomerSession>& stored) {
  HttpRequest out;
  out.method = "POST";
  out.url = std::move(url);
  // Json writes its keys in byte order, the order the relay expects.
  Json body;
  body["email"] = email;
  body["password"] = request.password;
  if (request.bind) {
    body["verify_code"] = request.verify_code.value_or("");
    out.headers.push_back({"Authorization", "Bearer " + stored->access_token});
  } else {
    body["device_id"] = request.device_id;
  }
  out.json_body = write_json(body);
  return out;
}

bool is_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

// A complete credential set with a known user.
bool credentials_usable(const std::optional<ActivationCredentials>& data) {
  return data && !is_blank(data->access_token) && !is_blank(data->api_key) && data->refresh_token &&
         !is_blank(*data->refresh_token) && data->expires_in && *data->expires_in != 0 && data->user &&
         data->user->id >= 1;
}

// Sends the login or binding and stores what it hands out; runs under
// session_lock.
Json sign_in_locked(const AccountServices& services, const CustomerAuthRequest& request,
                    const std::string& email) {
  // A session stored meanwhile (or gone meanwhile) is what counts here, not
  // the one the binding's pre-check saw. A session that cannot be loaded
  // counts as none.
  std::optional<CustomerSession> stored;
  if (Result<CustomerSession> loaded = services.sessions.load_customer_session(request.account_id)) {
    stored = std::move(loaded.value());
  }
  if (request.bind && !stored) return auth_failure(401, "INVALID_TOKEN");

  std::string base_url = stored ? stored->base_url : request.base_url;
  // The password never travels unencrypted.
  std::optional<std::string> url =
      https_endpoint(base_url, request.bind ? kBindEmailEndpoint : kLoginEndpoint);
  if (!url) return auth_failure(0, "HTTPS_REQUIRED");
  std::unique_ptr<HttpClient> client = services.build_client();
  if (!client) return auth_failure(0, "NETWORK_ERROR");

  HttpExchange exchange = client->perform(auth_request(request, email, std::move(*url), stored));
  if (!exchange.head_received) return auth_failure(0, "NETWORK_ERROR");
  std::optional<uint64_t> retry_after;
  if (auto header = exchange.first_header("Retry-After")) retry_after = parse_retry_after(*header);
  // A body that could not be read whole counts as empty.
  std::string body = exchange.complete ? lossy_utf8(exchange.body) : std::string();
  ResponseEnvelope<ActivationCredentials> envelope =
      decode_activation_credentials(normalize_404_body(exchange.status, std::move(body)));

  if (exchange.status != 200 || !envelope.success) {
    return Json{{"code", optional_json(envelope.code)},
                {"reason", optional_json(envelope.message)},
                {"retryAfter", optional_json(retry_after)},
                {"status", exchange.status},
                {"success", false}};
  }
  if (!credentials_usable(envelope.data)) return auth_failure(0, "INVALID_RESPONSE");
  const ActivationCredentials& credentials = *envelope.data;
  if (stored && stored->api_key != credentials.api_key) return auth_failure(409, "ACCOUNT_MISMATCH");
  // The store's own sentence is not passed on.
  if (!services.sessions.save_customer_session(request.account_id, issued_session(std::move(base_url), credentials))) {
    return auth_failure(0, "SESSION_SAVE_FAILED");
  }
  return Json{{"expiresAt", optional_json(credentials.expires_at)},
              {"profile", profile_to_json(*credentials.user)},
              {"status", 200},
              {"success", true}};
}

}  // namespace

Json auth_failure(uint16_t status, std::string_view reason) {
  return Json{{"reason", std::string(reason)}, {"status", status}, {"success", false}};
}

Json customer_auth(const AccountServices& services, const ProfileFetcher& fetch_profile,
                   const CustomerAuthRequest& request) {
  std::string email = normalize_email(request.email);
  // An unusable account id reads as an unusable address to the page.
  if (!is_valid_account_id(request.account_id) || !is_qq_email(email)) {
    return auth_failure(400, "QQ_EMAIL_REQUIRED");
  }
  if (request.password.empty()) return auth_failure(400, "PASSWORD_INVALID");
  if (request.bind) {
    if (!is_valid_password(request.password)) return auth_failure(400, "PASSWORD_INVALID");
    if (!request.verify_code || !is_valid_verify_code(*request.verify_code)) {
      return auth_failure(400, "EMAIL_CODE_INVALID");
    }
    // Confirms the stored session before the lock: a renewal inside the
    // fetch takes session_lock itself.
    CustomerCommandResult profile = fetch_profile(request.account_id);
    if (!profile.success) {
      return failure_to_json(CommandResultHead{false, profile.status, profile.code, profile.reason});
    }
  }

  SessionLockGuard lock;
  return sign_in_locked(services, request, email);
}

}  // namespace velloran
