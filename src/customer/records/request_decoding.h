// Decoding of a command's `request` argument into its record.
//
// Each decoder takes the command's name (used only in the rejection text) and
// the call's argument payload: the JSON text of the argument object as the
// bridge delivers it, or that object already parsed (as the shell hands it to
// a command body). It gives the record, or the invalid-arguments text with
// which the call is rejected before the command does anything else.
//
// `request` may be an object (keys matched exactly, other keys passed over, a
// repeated key counting with its last value) or an array holding the record's
// values in key order. Only the first fault is reported: in the object form
// the type faults of known keys in byte order of the keys, then the first
// missing required key in declaration order; in the array form the elements'
// type faults in order, then the length.
#pragma once

#include <concepts>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "customer/records/request_records.h"

namespace velloran {

// The parsed overloads are templates bound to Json only, so that a text
// argument (a literal, a std::string) always picks the text overload and a
// Json value never converts to text.
template <class T>
concept ArgumentObject = std::same_as<T, Json>;

Result<AccountRequest> decode_account_request(std::string_view command, std::string_view payload);
template <ArgumentObject Arguments>
Result<AccountRequest> decode_account_request(std::string_view command, const Arguments& arguments);

Result<OptionalAccountRequest> decode_optional_account_request(std::string_view command,
                                                               std::string_view payload);
template <ArgumentObject Arguments>
Result<OptionalAccountRequest> decode_optional_account_request(std::string_view command,
                                                               const Arguments& arguments);

Result<ActivationRequest> decode_activation_request(std::string_view command,
                                                    std::string_view payload);
template <ArgumentObject Arguments>
Result<ActivationRequest> decode_activation_request(std::string_view command,
                                                    const Arguments& arguments);

Result<CustomerAuthRequest> decode_customer_auth_request(std::string_view command,
                                                         std::string_view payload);
template <ArgumentObject Arguments>
Result<CustomerAuthRequest> decode_customer_auth_request(std::string_view command,
                                                         const Arguments& arguments);

Result<EmailCodeRequest> decode_email_code_request(std::string_view command,
                                                   std::string_view payload);
template <ArgumentObject Arguments>
Result<EmailCodeRequest> decode_email_code_request(std::string_view command,
                                                   const Arguments& arguments);

Result<RechargeRequest> decode_recharge_request(std::string_view command, std::string_view payload);
template <ArgumentObject Arguments>
Result<RechargeRequest> decode_recharge_request(std::string_view command,
                                                const Arguments& arguments);

Result<ReadNotificationsRequest> decode_read_notifications_request(std::string_view command,
                                                                   std::string_view payload);
template <ArgumentObject Arguments>
Result<ReadNotificationsRequest> decode_read_notifications_request(std::string_view command,
                                                                   const Arguments& arguments);

Result<SwitchApiKeyGroupRequest> decode_switch_api_key_group_request(std::string_view command,
                                                                     std::string_view payload);
template <ArgumentObject Arguments>
Result<SwitchApiKeyGroupRequest> decode_switch_api_key_group_request(std::string_view command,
                                                                     const Arguments& arguments);

}  // namespace velloran
