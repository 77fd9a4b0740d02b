/*
 * Sends relay requests and turns every outcome into a RelayResponse, or into none when no whole
 * answer arrived. send_relay_request performs one exchange. It makes the body valid UTF-8, adds a
 * valid Retry-After value to a JSON object body, and replaces a non-JSON 404 body.
 * send_authorized_request uses it through send_with_bearer. On a 401 it re-reads the stored
 * session under the session lock. If no other call has renewed meanwhile, it refreshes through a
 * separate client, saves the new tokens only while the stored credential is unchanged, then
 * resends. Local failures are built by local_failure_response, so callers decode them like the
 * service's own failures.
 */
#include "relay/transport.h"

#include "base/decimal_text.h"
#include "base/json.h"
#include "relay/credential_records.h"
#include "relay/envelope.h"
#include "relay/session_lock.h"
#include "net/unicode_trim.h"
#include "net/url.h"
#include "net/utf8.h"

namespace velloran {
namespace {

// A token made only of Unicode white space counts as blank, so "  " is rejected just like "".
bool is_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

// Sends a copy of `request` with "Authorization: Bearer <token>". The client
// refuses a token that cannot be a header value (CR, LF, NUL) unsent.
std::optional<RelayResponse> send_with_bearer(HttpClient& client, const HttpRequest& request,
                                              std::string_view token) {
  // The copy keeps the caller's request free of the header, so resending the same request never
  // carries two Authorization headers.
  HttpRequest authorized = request;
  authorized.headers.push_back({"Authorization", "Bearer " + std::string(token)});
  return send_relay_request(client, authorized);
}

}  // namespace

RelayResponse local_failure_response(std::string_view code) {
  // append_json_string escapes the code, so SESSION_UNAVAILABLE gives
  // {"code":-1,"reason":"SESSION_UNAVAILABLE"}. Status 0 sets these answers apart from any status
  // the service sends.
  std::string body = R"({"code":-1,"reason":)";
  append_json_string(body, code);
  body += '}';
  return RelayResponse{0, std::move(body)};
}

std::string normalize_404_body(uint16_t status, std::string body) {
  if (status != 404) return body;
  // Any JSON value keeps the body, even a bare number or string. Only text that fails to parse is
  // replaced.
  if (parse_json(body).ok()) return body;
  return std::string(kEndpointUnavailableBody);
}

std::optional<uint64_t> parse_retry_after(std::string_view value) {
  return parse_plain_decimal(value);
}

std::optional<RelayResponse> send_relay_request(HttpClient& client, const HttpRequest& request) {
  HttpExchange exchange = client.perform(request);
  // A missing head or a body cut short yields none rather than a partial response.
  if (!exchange.head_received || !exchange.complete) return std::nullopt;

  std::optional<uint64_t> retry_after;
  // Only the first Retry-After header is read. "120" gives 120, while "-5" or a date leaves
  // retry_after empty and the body untouched.
  if (auto value = exchange.first_header("Retry-After")) retry_after = parse_retry_after(*value);

  // Most bodies are well-formed already and are taken as they are.
  std::string body =
      is_valid_utf8(exchange.body) ? std::move(exchange.body) : lossy_utf8(exchange.body);
  // The body is parsed and written again only here. An array, a scalar or non-JSON text keeps its
  // original bytes.
  if (retry_after) {
    auto parsed = parse_json(body);
    if (parsed.ok() && parsed->is_object()) {
      (*parsed)["retry_after"] = *retry_after;
      body = write_json(*parsed);
    }
  }
  // Runs after the Retry-After step, so a 404 whose body is a JSON object keeps the added
  // retry_after.
  body = normalize_404_body(exchange.status, std::move(body));
  return RelayResponse{exchange.status, std::move(body)};
}

Status apply_refreshed_credentials(CustomerSession& session, std::string_view body) {
  ResponseEnvelope<RefreshedCredentials> envelope = decode_envelope<RefreshedCredentials>(body);
  // A failed envelope and a successful one without data are both rejected.
  if (!envelope.success || !envelope.data) return fail(std::string(INVALID_RESPONSE));
  RefreshedCredentials& fresh = *envelope.data;
  // Every field is checked before any is written, so a rejected answer leaves `session` as it was.
  if (is_blank(fresh.access_token) || is_blank(fresh.refresh_token) || fresh.expires_in == 0)
    return fail(std::string(INVALID_RESPONSE));
  session.access_token = std::move(fresh.access_token);
  session.refresh_token = std::move(fresh.refresh_token);
  session.expires_in = fresh.expires_in;
  return {};
}

std::optional<RelayResponse> send_authorized_request(HttpClient& client, const HttpRequest& request,
                                                     std::string_view account_id,
                                                     const CustomerSession& session,
                                                     SessionStore& store,
                                                     const HttpClientFactory& build_refresh_client) {
  // Kept unchanged for a resend: the bearer header is added to copies only.
  const HttpRequest prepared = request;
  // Any outcome other than a 401, including none, goes back to the caller unchanged.
  std::optional<RelayResponse> first = send_with_bearer(client, prepared, session.access_token);
  if (!first || first->status != 401) return first;

  // The lock is taken only after the first answer, so it orders renewals without being held during
  // that request.
  SessionLockGuard lock = lock_session_lock();
  std::string read_secret;
  // read_secret is filled by this load and later handed to save_customer_session_if_unchanged,
  // which compares against what was read here.
  Result<CustomerSession> loaded = store.load_customer_session(account_id, read_secret);
  if (!loaded.ok()) return local_failure_response(SESSION_UNAVAILABLE);
  CustomerSession stored = std::move(loaded.value());
  // A stored session for another base URL or API key is not renewed on the caller's behalf.
  if (stored.base_url != session.base_url || stored.api_key != session.api_key)
    return local_failure_response(SESSION_UNAVAILABLE);

  // A stored token that differs from the caller's means a renewal already happened. The stored
  // token is resent without a refresh.
  if (stored.access_token != session.access_token) {
    // Another call renewed (or the account was signed in again) meanwhile.
    lock.release();
    return send_with_bearer(client, prepared, stored.access_token);
  }
  // Without a usable refresh token, the original 401 is the answer.
  if (!stored.refresh_token || is_blank(*stored.refresh_token)) return first;

  std::optional<std::string> url = join_endpoint_url(stored.base_url, kRefreshEndpoint);
  // An endpoint URL that cannot be joined, like a client that cannot be built below, ends as none.
  if (!url) return std::nullopt;
  std::unique_ptr<HttpClient> refresh_client = build_refresh_client();
  if (!refresh_client) return std::nullopt;
  HttpRequest refresh;
  refresh.method = "POST";
  refresh.url = std::move(*url);
  refresh.json_body = write_json(Json{{"refresh_token", *stored.refresh_token}});
  std::optional<RelayResponse> renewed = send_relay_request(*refresh_client, refresh);
  if (!renewed) return std::nullopt;
  // A non-2xx refresh answer is returned as it came, for example a 400 from the refresh endpoint,
  // in place of the first 401.
  if (renewed->status < 200 || renewed->status > 299) return renewed;

  // `stored` changes only when the tokens are usable, and it is saved only after that.
  if (!apply_refreshed_credentials(stored, renewed->body).ok())
    return local_failure_response(INVALID_RESPONSE);
  // A deletion does not take session_lock: the new session is kept only while
  // the credential read above is still stored, so a deleted account stays
  // deleted and a session saved meanwhile is not overwritten.
  if (!store.save_customer_session_if_unchanged(account_id, stored, read_secret).ok())
    return local_failure_response(SESSION_SAVE_FAILED);

  // The resend runs unlocked. Its answer, even another 401, is returned without a second renewal.
  lock.release();
  return send_with_bearer(client, prepared, stored.access_token);
}

}  // namespace velloran
