// The account's API key and key groups: the one key this client uses, the
// groups the account may choose from, and moving a key into another group.
// Each command answers with its written result; none of them fails the call.
#pragma once

#include <string>
#include <vector>

#include "customer/account_services.h"
#include "relay/relay_records.h"
#include "customer/records/request_records.h"

namespace velloran {

// The name of the key that this client uses.
inline constexpr std::string_view kClientApiKeyName = "客户客户端";

// Keeps, in order, the keys named exactly kClientApiKeyName whose status is
// exactly "active" (bytes compared, no trimming, case-sensitive).
std::vector<RawApiKey> filter_customer_api_keys(std::vector<RawApiKey> keys);

// The account's one active client key with its group, from the first page of
// at most 100 keys; CUSTOMER_API_KEY_NOT_UNIQUE when there is none or more
// than one.
std::string get_customer_api_key(const AccountServices& services, const AccountRequest& request);

// The key groups, in the relay's order.
std::string get_customer_groups(const AccountServices& services, const AccountRequest& request);

// Moves key apiKeyId into group groupId; both must be at least 1, checked
// before the session is read. Answers with the key id and group the relay
// confirms.
std::string switch_customer_api_key_group(const AccountServices& services, const SwitchApiKeyGroupRequest& request);

}  // namespace velloran
