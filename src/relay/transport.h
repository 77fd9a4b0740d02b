// The relay transport: every relay request of the customer commands goes
// through here. send_relay_request sends one prepared request and gives the
// answer as a RelayResponse, with a Retry-After header folded into a JSON
// object body and a non-JSON 404 body replaced; send_authorized_request adds
// the session's bearer token and, on HTTP 401, renews the session once under
// session_lock and sends once more. Local failures come back shaped like the
// relay service's own failures, so commands decode both alike.
//
// No response (none) is a separate outcome: the request could not be sent or
// its answer could not be read whole. Commands report it as "NETWORK_ERROR".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "relay/customer_session.h"
#include "net/http_client.h"
#include "relay/relay_response.h"
#include "relay/session_store.h"

namespace velloran {

// Codes of the local failure bodies made here.
inline constexpr std::string_view SESSION_UNAVAILABLE = "SESSION_UNAVAILABLE";
inline constexpr std::string_view INVALID_RESPONSE = "INVALID_RESPONSE";
inline constexpr std::string_view SESSION_SAVE_FAILED = "SESSION_SAVE_FAILED";

// The body that replaces a 404 answer whose body is not JSON.
inline constexpr std::string_view kEndpointUnavailableBody =
    R"({"code":404,"reason":"ENDPOINT_UNAVAILABLE"})";

// The endpoint that renews a session.
inline constexpr std::string_view kRefreshEndpoint = "api/v1/auth/refresh";

// Status 0 and the body {"code":-1,"reason":<code>}.
RelayResponse local_failure_response(std::string_view code);

// `body` unchanged unless `status` is 404 and `body` is not JSON (any JSON
// value counts); then kEndpointUnavailableBody.
std::string normalize_404_body(uint16_t status, std::string body);

// Seconds of a Retry-After value: one optional "+" and ASCII digits only, at
// most 2^64-1, every byte visible ASCII or tab. None for anything else (a
// blank, a sign "-", a fraction, a date, an empty value).
std::optional<uint64_t> parse_retry_after(std::string_view value);

// Sends `request` on `client` and waits for the whole answer. Its body is
// read as UTF-8 text (lossy_utf8). The first Retry-After header of the final response, when valid, is set as
// "retry_after" in a body that is a JSON object (the object is then written
// again compactly, keys in byte order); then normalize_404_body. None when
// the request was refused before sending, no answer came, or its body could
// not be read whole.
std::optional<RelayResponse> send_relay_request(HttpClient& client, const HttpRequest& request);

// Puts the tokens of a refresh answer into `session`: the body must be a
// successful envelope whose payload has a non-blank access and refresh token
// and an expires_in other than 0. On failure `session` is unchanged.
Status apply_refreshed_credentials(CustomerSession& session, std::string_view body);

// Builds the client of a refresh request; none when it cannot be built.
using HttpClientFactory = std::function<std::unique_ptr<HttpClient>()>;

// Sends `request` (which has no Authorization header) with the bearer
// access token of `session`, the session the caller loaded for `account_id`.
// On HTTP 401 it renews under session_lock: it re-reads the stored session
// (SESSION_UNAVAILABLE when that fails or its base URL or API key is no longer
// the caller's), resends with the stored token when another call renewed
// meanwhile, else refreshes (passing a refused refresh on as it came,
// INVALID_RESPONSE for unusable tokens, SESSION_SAVE_FAILED when they cannot be
// kept or the stored credential was deleted or replaced during the refresh)
// and resends once with the new token. The lock is never held while the
// request itself is in flight. At most three requests in all; a 401 without a
// usable stored refresh token is returned as it came.
std::optional<RelayResponse> send_authorized_request(
    HttpClient& client, const HttpRequest& request, std::string_view account_id,
    const CustomerSession& session, SessionStore& store,
    const HttpClientFactory& build_refresh_client = [] { return build_http_client(); });

}  // namespace velloran
