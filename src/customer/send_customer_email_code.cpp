#include "customer/send_customer_email_code.h"

#include <optional>
#include <string>

#include "relay/envelope.h"
#include "relay/input_checks.h"
#include "relay/transport.h"
#include "net/url.h"

namespace velloran {
namespace {

Json optional_json(const auto& value) { return value ? Json(*value) : Json(nullptr); }

// `retry_after` of a JSON object when it is a whole number of 0 or more.
std::optional<uint64_t> whole_retry_after(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find("retry_after");
  if (found == object.end()) return std::nullopt;
  return as_uint64(*found);
}

// The wait the answer asks for: the body's own (a Retry-After header is
// already folded into it), else the payload's.
std::optional<uint64_t> answer_retry_after(std::string_view body, const std::optional<Json>& payload) {
  if (Result<Json> parsed = parse_json(body)) {
    if (auto seconds = whole_retry_after(*parsed)) return seconds;
  }
  if (payload) return whole_retry_after(*payload);
  return std::nullopt;
}

Json payload_expires_in(const std::optional<Json>& payload) {
  if (!payload || !payload->is_object()) return nullptr;
  auto found = payload->find("expires_in");
  return found == payload->end() ? Json(nullptr) : *found;
}

}  // namespace

Json email_code_failure(std::string_view reason) {
  return Json{{"reason", std::string(reason)}, {"status", 0}, {"success", false}};
}

Json send_customer_email_code(const AccountServices& services, const EmailCodeRequest& request) {
  std::string email = normalize_email(request.email);
  if (!is_qq_email(email)) return email_code_failure("QQ_EMAIL_REQUIRED");

  // With an account id the code is for binding that account's address, and
  // only its stored session may ask for it.
  std::optional<CustomerSession> session;
  if (request.account_id) {
    Result<CustomerSession> loaded = services.sessions.load_customer_session(*request.account_id);
    if (!loaded) return email_code_failure("SESSION_UNAVAILABLE");
    session = std::move(loaded.value());
  }

  std::optional<std::string> url =
      join_endpoint_url(session ? session->base_url : request.base_url, kSendEmailCodeEndpoint);
  std::optional<Url> parsed = url ? parse_url(*url) : std::nullopt;
  if (!parsed || parsed->scheme != "https") return email_code_failure("HTTPS_REQUIRED");
  std::unique_ptr<HttpClient> client = services.build_client();
  if (!client) return email_code_failure("NETWORK_ERROR");

  HttpRequest http;
  http.method = "POST";
  http.url = std::move(*url);
  // Json writes its keys in byte order, the order the relay expects.
  Json body;
  body["email"] = email;
  std::optional<RelayResponse> response;
  if (session) {
    body["purpose"] = "bind";
    http.json_body = write_json(body);
    response = send_authorized_request(*client, http, *request.account_id, *session, services.sessions,
                                       services.build_client);
  } else {
    body["code"] = optional_json(request.code);
    body["device_id"] = optional_json(request.device_id);
    body["purpose"] = "activate";
    http.json_body = write_json(body);
    response = send_relay_request(*client, http);
  }
  if (!response) return email_code_failure("NETWORK_ERROR");

  ResponseEnvelope<Json> envelope = decode_json_data(response->body);
  return Json{{"expiresIn", payload_expires_in(envelope.data)},
              {"reason", optional_json(envelope.message)},
              {"retryAfter", optional_json(answer_retry_after(response->body, envelope.data))},
              {"status", response->status},
              {"success", response->status == 200 && envelope.success}};
}

}  // namespace velloran
