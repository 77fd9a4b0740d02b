#include "relay/transport.h"

#include <cstring>

#include "base/decimal_text.h"
#include "base/json.h"
#include "relay/credential_records.h"
#include "relay/envelope.h"
#include "relay/session_lock.h"
#include "net/unicode_trim.h"
#include "net/url.h"

namespace velloran {
namespace {

bool is_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

// Sends a copy of `request` with "Authorization: Bearer <token>". The client
// refuses a token that cannot be a header value (CR, LF, NUL) unsent.
std::optional<RelayResponse> send_with_bearer(HttpClient& client, const HttpRequest& request,
                                              std::string_view token) {
  HttpRequest authorized = request;
  authorized.headers.push_back({"Authorization", "Bearer " + std::string(token)});
  return send_relay_request(client, authorized);
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The index just after the run of ASCII bytes that starts at `i`, read eight
// bytes at a time.
size_t end_of_ascii(std::string_view bytes, size_t i) {
  while (i + 8 <= bytes.size()) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if (word & 0x8080808080808080u) break;
    i += 8;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

// Whether decode_utf8_lossy would give `bytes` back unchanged: well-formed
// UTF-8 under the same rules (no overlong forms, surrogates or values above
// U+10FFFF).
bool is_well_formed_utf8(std::string_view bytes) {
  for (size_t i = end_of_ascii(bytes, 0); i < bytes.size(); i = end_of_ascii(bytes, i)) {
    unsigned char lead = static_cast<unsigned char>(bytes[i]);
    size_t length = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if (next < lower || next > upper) return false;
      lower = 0x80;
      upper = 0xBF;
    }
    i += length;
  }
  return true;
}

}  // namespace

RelayResponse local_failure_response(std::string_view code) {
  std::string body = R"({"code":-1,"reason":)";
  append_json_string(body, code);
  body += '}';
  return RelayResponse{0, std::move(body)};
}

std::string normalize_404_body(uint16_t status, std::string body) {
  if (status != 404) return body;
  if (parse_json(body).ok()) return body;
  return std::string(kEndpointUnavailableBody);
}

std::optional<uint64_t> parse_retry_after(std::string_view value) {
  return parse_plain_decimal(value);
}

// The decoder of the Encoding Standard: a sequence that cannot continue gives
// one U+FFFD and the offending byte is read again as a fresh start.
std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  int needed = 0, seen = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  size_t start = 0;  // first byte of the sequence being read
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (needed == 0 && byte < 0x80) {
      // A run of ASCII is copied whole.
      size_t end = end_of_ascii(bytes, i);
      out.append(bytes.substr(i, end - i));
      i = end - 1;
      continue;
    }
    if (needed == 0) {
      start = i;
      if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
      } else {
        out += kReplacement;
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      out += kReplacement;
      --i;  // read this byte again as a fresh start
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    if (++seen == needed) {
      // A valid sequence: copy its bytes as they are.
      out.append(bytes.substr(start, i - start + 1));
      needed = seen = 0;
    }
  }
  if (needed != 0) out += kReplacement;
  return out;
}

std::optional<RelayResponse> send_relay_request(HttpClient& client, const HttpRequest& request) {
  HttpExchange exchange = client.perform(request);
  if (!exchange.head_received || !exchange.complete) return std::nullopt;

  std::optional<uint64_t> retry_after;
  if (auto value = exchange.first_header("Retry-After")) retry_after = parse_retry_after(*value);

  // Most bodies are well-formed already and are taken as they are.
  std::string body =
      is_well_formed_utf8(exchange.body) ? std::move(exchange.body) : decode_utf8_lossy(exchange.body);
  if (retry_after) {
    auto parsed = parse_json(body);
    if (parsed.ok() && parsed->is_object()) {
      (*parsed)["retry_after"] = *retry_after;
      body = write_json(*parsed);
    }
  }
  body = normalize_404_body(exchange.status, std::move(body));
  return RelayResponse{exchange.status, std::move(body)};
}

Status apply_refreshed_credentials(CustomerSession& session, std::string_view body) {
  ResponseEnvelope<RefreshedCredentials> envelope = decode_envelope<RefreshedCredentials>(body);
  if (!envelope.success || !envelope.data) return fail(std::string(INVALID_RESPONSE));
  RefreshedCredentials& fresh = *envelope.data;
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
  std::optional<RelayResponse> first = send_with_bearer(client, prepared, session.access_token);
  if (!first || first->status != 401) return first;

  SessionLockGuard lock = lock_session_lock();
  std::string read_secret;
  Result<CustomerSession> loaded = store.load_customer_session(account_id, read_secret);
  if (!loaded.ok()) return local_failure_response(SESSION_UNAVAILABLE);
  CustomerSession stored = std::move(loaded.value());
  if (stored.base_url != session.base_url || stored.api_key != session.api_key)
    return local_failure_response(SESSION_UNAVAILABLE);

  if (stored.access_token != session.access_token) {
    // Another call renewed (or the account was signed in again) meanwhile.
    lock.release();
    return send_with_bearer(client, prepared, stored.access_token);
  }
  if (!stored.refresh_token || is_blank(*stored.refresh_token)) return first;

  std::optional<std::string> url = join_endpoint_url(stored.base_url, kRefreshEndpoint);
  if (!url) return std::nullopt;
  std::unique_ptr<HttpClient> refresh_client = build_refresh_client();
  if (!refresh_client) return std::nullopt;
  HttpRequest refresh;
  refresh.method = "POST";
  refresh.url = std::move(*url);
  refresh.json_body = write_json(Json{{"refresh_token", *stored.refresh_token}});
  std::optional<RelayResponse> renewed = send_relay_request(*refresh_client, refresh);
  if (!renewed) return std::nullopt;
  if (renewed->status < 200 || renewed->status > 299) return renewed;

  if (!apply_refreshed_credentials(stored, renewed->body).ok())
    return local_failure_response(INVALID_RESPONSE);
  // A deletion does not take session_lock: the new session is kept only while
  // the credential read above is still stored, so a deleted account stays
  // deleted and a session saved meanwhile is not overwritten.
  if (!store.save_customer_session_if_unchanged(account_id, stored, read_secret).ok())
    return local_failure_response(SESSION_SAVE_FAILED);

  lock.release();
  return send_with_bearer(client, prepared, stored.access_token);
}

}  // namespace velloran
