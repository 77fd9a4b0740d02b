#include "customer/account_call.h"

#include <memory>

#include "relay/transport.h"
#include "net/url.h"

namespace velloran {

AccountAnswer send_account_call(const AccountServices& services, std::string_view account_id, const AccountCall& call) {
  // The snapshot serves the whole call and is never written back from here;
  // only a renewal inside the transport saves a session.
  Result<CustomerSession> session = services.sessions.load_customer_session(account_id);
  if (!session) return command_failure(0, std::nullopt, session.error());

  std::optional<std::string> url = join_endpoint_url(session->base_url, call.path);
  if (!url) return command_failure(0, std::nullopt, CONFIG_ERROR);
  // The joined URL has no query of its own, so this is the whole query.
  if (!call.query.empty()) *url += "?" + call.query;

  std::unique_ptr<HttpClient> client = services.build_client ? services.build_client() : nullptr;
  if (!client) return command_failure(0, std::nullopt, NETWORK_ERROR);

  HttpRequest request;
  request.method = std::string(call.method);
  request.url = std::move(*url);
  request.json_body = call.json_body;

  std::optional<RelayResponse> response;
  if (call.authorization == AccountAuthorization::kApiKey) {
    request.headers.push_back({"Authorization", "Bearer " + session->api_key});
    request.headers.push_back({"Accept", "application/json"});
    response = send_relay_request(*client, request);
  } else {
    response =
        send_authorized_request(*client, request, account_id, *session, services.sessions, services.build_client);
  }
  if (!response) return command_failure(0, std::nullopt, NETWORK_ERROR);
  return std::move(*response);
}

bool is_good_answer(uint16_t status, bool envelope_success) {
  return static_cast<uint16_t>(status - 200) < 100 && envelope_success;
}

CommandResultHead accepted_head(uint16_t status, std::optional<int64_t> code) {
  CommandResultHead head;
  head.success = true;
  head.status = status;
  head.code = code;
  return head;
}

}  // namespace velloran
