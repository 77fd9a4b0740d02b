// The way every account command calls the relay: load the account's stored
// session, join the endpoint URL, build a client, send one request (with one
// renewal on HTTP 401), decode the answer's envelope and judge it. The first
// step that fails ends the command with its failed head.
//
// A command names its request with an AccountCall and supplies a decoder and
// a function that turns an accepted payload into its data fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "customer/account_services.h"
#include "customer/reason_codes.h"
#include "relay/envelope.h"
#include "relay/failure_results.h"
#include "relay/relay_response.h"
#include "customer/records/customer_result.h"

namespace velloran {

enum class AccountAuthorization {
  // "Bearer <access token>", renewed once on HTTP 401.
  kAccessToken,
  // "Bearer <API key>" and "Accept: application/json", never renewed.
  kApiKey,
};

// One relay request of an account command.
struct AccountCall {
  std::string_view method = "GET";       // "GET", "POST", "PUT"
  std::string path;                      // relative to the session's base URL
  std::string query;                     // form-encoded pairs appended after "?"; empty for none
  std::optional<std::string> json_body;  // compact JSON text
  AccountAuthorization authorization = AccountAuthorization::kAccessToken;
};

// A GET of `path` without body.
inline AccountCall account_get(std::string_view path) {
  AccountCall call;
  call.method = "GET";
  call.path = std::string(path);
  return call;
}

// A `method` request of `path` with a JSON body.
inline AccountCall account_send(std::string_view method, std::string path, std::string json_body) {
  AccountCall call;
  call.method = method;
  call.path = std::move(path);
  call.json_body = std::move(json_body);
  return call;
}

// The answer to an account call (the relay's, or a local failure response of
// the transport), or the failed head of a local failure before it: the
// session store's sentence, CONFIG_ERROR or NETWORK_ERROR, status 0, no code.
using AccountAnswer = std::variant<CommandResultHead, RelayResponse>;

// Loads the session of `account_id`, then sends `call` with that snapshot.
AccountAnswer send_account_call(const AccountServices& services, std::string_view account_id, const AccountCall& call);

// HTTP 200 to 299 and envelope success.
bool is_good_answer(uint16_t status, bool envelope_success);

// Success with the answer's status and the envelope's integer code.
CommandResultHead accepted_head(uint16_t status, std::optional<int64_t> code);

// The head of an answer that is not good: its status, the envelope's code and
// message, or REQUEST_FAILED when there is no message (an empty one stays).
template <class T>
CommandResultHead refused_head(uint16_t status, const ResponseEnvelope<T>& envelope) {
  return command_failure(status, envelope.code, envelope.message ? *envelope.message : REQUEST_FAILED);
}

// Judges a decoded answer. When it is good, `fill(std::optional<T>, result)`
// puts the payload's data fields into the result and returns whether the
// payload met the command's requirement; when it did not, the result fails
// with `unusable_reason`. A payload that came with a refused answer is dropped.
template <class T, class Fill>
CustomerCommandResult judge_answer(uint16_t status, ResponseEnvelope<T> envelope, std::string_view unusable_reason,
                                   Fill&& fill) {
  if (!is_good_answer(status, envelope.success)) return result_with_head(refused_head(status, envelope));
  CustomerCommandResult result = result_with_head(accepted_head(status, envelope.code));
  if (!fill(std::move(envelope.data), result)) {
    return result_with_head(command_failure(status, envelope.code, unusable_reason));
  }
  return result;
}

// One call from start to end: send, decode with `decode`, judge.
template <class T, class Fill>
CustomerCommandResult run_account_call(const AccountServices& services, std::string_view account_id,
                                       const AccountCall& call, ResponseEnvelope<T> (*decode)(std::string_view),
                                       std::string_view unusable_reason, Fill&& fill) {
  AccountAnswer answer = send_account_call(services, account_id, call);
  if (auto* failed = std::get_if<CommandResultHead>(&answer)) return result_with_head(std::move(*failed));
  const RelayResponse& response = std::get<RelayResponse>(answer);
  return judge_answer(response.status, decode(response.body), unusable_reason, std::forward<Fill>(fill));
}

}  // namespace velloran
