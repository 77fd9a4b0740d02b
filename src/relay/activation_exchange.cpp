/*
 * Builds the JSON body of an activation request, posts it through send_relay_request, and packs
 * the status, a positive top-level retry_after and the parsed envelope into an ActivationOutcome.
 * The retry hint comes from its own full parse of the body, so it is kept whether or not the
 * envelope reads.
 */
#include "relay/activation_exchange.h"

#include "base/json.h"
#include "relay/transport.h"

namespace velloran {
namespace {

Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// "retry_after" at the top level of a JSON object body, when above 0.
std::optional<uint64_t> top_level_retry_after(std::string_view body) {
  auto parsed = parse_json(body);
  if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
  auto found = parsed->find("retry_after");
  if (found == parsed->end()) return std::nullopt;
  std::optional<uint64_t> seconds = as_uint64(*found);
  // A value of 0, or one that as_uint64 does not turn into a number, leaves the hint empty:
  // {"retry_after":0} gives none, {"retry_after":30} gives 30.
  if (!seconds || *seconds == 0) return std::nullopt;
  return seconds;
}

}  // namespace

std::string activation_body(const ActivationFields& fields) {
  // Json keeps its keys in byte order, which is the order the body needs.
  return write_json(Json{
      {"code", fields.code},
      {"device_id", fields.device_id},
      {"email", text_or_null(fields.email)},
      {"verify_code", text_or_null(fields.verify_code)},
      {"password", text_or_null(fields.password)},
  });
}

std::optional<ActivationOutcome> request_activation(HttpClient& client, std::string_view url,
                                                    const ActivationFields& fields) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::string(url);
  request.json_body = activation_body(fields);
  std::optional<RelayResponse> response = send_relay_request(client, request);
  // Only a missing response gives none; any HTTP status, error statuses included, yields an
  // outcome.
  if (!response) return std::nullopt;

  ActivationOutcome outcome;
  outcome.status = response->status;
  outcome.retry_after = top_level_retry_after(response->body);
  if (auto envelope = parse_activation_envelope(response->body)) {
    outcome.envelope = std::move(*envelope);
  } else {
    // A body that does not read as an envelope still yields an outcome that keeps its status and
    // retry hint, marked by the INVALID_RESPONSE reason.
    outcome.envelope.reason = std::string(INVALID_RESPONSE);
  }
  return outcome;
}

}  // namespace velloran
