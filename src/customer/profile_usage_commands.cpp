/*
 * Fetches account data from the relay through run_account_call. Each command pairs an endpoint
 * with a decoder and a step that moves the decoded payload into its result field, and a serializer
 * then writes that result. The profile fetch returns the record itself, so get_customer_profile
 * and other callers share one id check. Usage alone is asked for with API-key authorization.
 */
#include "customer/profile_usage_commands.h"

#include <utility>

#include "customer/account_call.h"
#include "relay/page_items.h"

namespace velloran {

CustomerCommandResult fetch_customer_profile(const AccountServices& services, std::string_view account_id) {
  AccountCall call = account_get("api/v1/customer/me");
  return run_account_call(services, account_id, call, decode_customer_profile, INVALID_RESPONSE,
                          [](std::optional<CustomerProfile> payload, CustomerCommandResult& out) {
                            // A profile whose id is 0 or negative is refused like a missing one,
                            // so callers can rely on an id of at least 1.
                            if (!payload || payload->id < 1) return false;
                            out.profile = std::move(*payload);
                            return true;
                          });
}

std::string get_customer_profile(const AccountServices& services, const AccountRequest& request) {
  return serialize_profile_result(fetch_customer_profile(services, request.account_id));
}

std::string get_usage(const AccountServices& services, const AccountRequest& request) {
  AccountCall call = account_get("v1/usage");
  // Only this call sets the API-key authorization; the other commands here keep account_get's
  // default.
  call.authorization = AccountAuthorization::kApiKey;
  CustomerCommandResult result =
      run_account_call(services, request.account_id, call, decode_usage_data, INVALID_RESPONSE,
                       [](std::optional<UsageData> payload, CustomerCommandResult& out) {
                         if (!payload) return false;
                         out.usage = usage_from_data(std::move(*payload));
                         // usage_from_data may give nothing, which fails the command just as an
                         // unreadable payload would.
                         return out.usage.has_value();
                       });
  return serialize_usage_result(std::move(result));
}

std::string get_usage_details(const AccountServices& services, const AccountRequest& request) {
  // Always the newest page: no paging is done.
  AccountCall call = account_send("POST", "api/usage/details", R"({"before_id":0})");
  CustomerCommandResult result =
      run_account_call(services, request.account_id, call, decode_usage_details, INVALID_RESPONSE,
                       [](std::optional<UsageDetailsData> payload, CustomerCommandResult& out) {
                         if (!payload) return false;
                         out.usage_details = usage_detail_items(std::move(payload->items));
                         return true;
                       });
  return serialize_usage_details_result(std::move(result));
}

}  // namespace velloran
