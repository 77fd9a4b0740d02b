/*
 * Three account commands share one pattern: each builds an AccountCall, runs it through
 * run_account_call with its decoder and a fill function, and writes the result with its own
 * serializer. The fill function decides what an accepted payload must hold: exactly one active
 * client key, a group list, or a switch confirmation. When it returns false, the accepted answer
 * becomes a failure with the reason passed alongside, and the data it may have filled is dropped.
 */
#include "customer/api_key_commands.h"

#include <algorithm>
#include <utility>

#include "customer/account_call.h"
#include "relay/page_items.h"

namespace velloran {
namespace {

constexpr std::string_view kKeysPath = "api/v1/keys";
// Only the first page is read: the client key is expected among the first 100.
constexpr std::string_view kKeysQuery = "page=1&page_size=100";
constexpr std::string_view kGroupsPath = "api/v1/customer/groups";

}  // namespace

std::vector<RawApiKey> filter_customer_api_keys(std::vector<RawApiKey> keys) {
  // erase_if keeps the survivors in their order. Two active keys with the client name both
  // survive, and the fill below then refuses them.
  std::erase_if(keys, [](const RawApiKey& key) { return key.name != kClientApiKeyName || key.status != "active"; });
  return keys;
}

std::string get_customer_api_key(const AccountServices& services, const AccountRequest& request) {
  AccountCall call = account_get(kKeysPath);
  call.query = kKeysQuery;
  // An accepted answer without a key list counts as one without the client key.
  CustomerCommandResult result =
      run_account_call(services, request.account_id, call, decode_api_keys, CUSTOMER_API_KEY_NOT_UNIQUE,
                       [](std::optional<ApiKeysData> payload, CustomerCommandResult& out) {
                         // A missing payload becomes an empty list, so it fails with
                         // CUSTOMER_API_KEY_NOT_UNIQUE rather than INVALID_RESPONSE.
                         std::vector<RawApiKey> keys =
                             filter_customer_api_keys(payload ? std::move(payload->items) : std::vector<RawApiKey>{});
                         if (keys.size() != 1) return false;
                         out.api_key = api_key_item(std::move(keys.front()));
                         return true;
                       });
  return serialize_api_key_result(std::move(result));
}

std::string get_customer_groups(const AccountServices& services, const AccountRequest& request) {
  AccountCall call = account_get(kGroupsPath);
  CustomerCommandResult result =
      run_account_call(services, request.account_id, call, decode_customer_groups, INVALID_RESPONSE,
                       [](std::optional<std::vector<CustomerGroup>> payload, CustomerCommandResult& out) {
                         // An absent list fails with INVALID_RESPONSE, while an empty list is
                         // accepted and yields no groups.
                         if (!payload) return false;
                         std::vector<GroupItem> items;
                         items.reserve(payload->size());
                         for (CustomerGroup& group : *payload) items.push_back(group_item(std::move(group)));
                         out.groups = std::move(items);
                         return true;
                       });
  return serialize_groups_result(std::move(result));
}

std::string switch_customer_api_key_group(const AccountServices& services, const SwitchApiKeyGroupRequest& request) {
  // Refused locally with status and code 400 before any session load or request, for example a
  // group id of 0.
  if (request.api_key_id < 1 || request.group_id < 1) {
    return serialize_switch_api_key_group_result(result_with_head(command_failure(400, 400, INVALID_REQUEST)));
  }
  // The key id goes into the path in decimal (key 7 gives api/v1/customer/api-keys/7/group), and
  // the group id goes in the JSON body.
  AccountCall call = account_send("PUT", "api/v1/customer/api-keys/" + std::to_string(request.api_key_id) + "/group",
                                  write_json(Json{{"group_id", request.group_id}}));
  CustomerCommandResult result =
      run_account_call(services, request.account_id, call, decode_switch_group_data, INVALID_RESPONSE,
                       [](std::optional<SwitchApiKeyGroupData> payload, CustomerCommandResult& out) {
                         if (!payload) return false;
                         // The relay's confirmation, not the id that was asked for.
                         out.api_key_id = payload->api_key_id;
                         out.group = group_item(std::move(payload->group));
                         return true;
                       });
  return serialize_switch_api_key_group_result(std::move(result));
}

}  // namespace velloran
