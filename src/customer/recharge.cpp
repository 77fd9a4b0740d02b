#include "customer/recharge.h"

#include <string_view>
#include <utility>

#include "customer/account_call.h"
#include "relay/input_checks.h"
#include "net/unicode_trim.h"

namespace velloran {

std::string recharge_customer(const AccountServices& services, const RechargeRequest& request) {
  std::string_view code = trim_unicode_white_space(request.code);
  // The account id is checked as sent, untrimmed.
  if (!is_valid_card_code(request.code) || !is_valid_account_id(request.account_id)) {
    return serialize_recharge_result(result_with_head(command_failure(400, 400, INVALID_REQUEST)));
  }
  Json body = Json::object();
  body["code"] = std::string(code);
  AccountCall call = account_send("POST", "api/v1/customer/recharge", write_json(body));
  // A missing or unreadable payload still counts as a top-up: the expiry is then unknown.
  CustomerCommandResult result =
      run_account_call(services, request.account_id, call, decode_recharge_data, INVALID_RESPONSE,
                       [](std::optional<RechargeData> payload, CustomerCommandResult& out) {
                         if (payload) out.expires_at = std::move(payload->expires_at);
                         return true;
                       });
  return serialize_recharge_result(std::move(result));
}

}  // namespace velloran
