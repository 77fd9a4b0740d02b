// The account's notifications: reading them and marking some as read. Each
// command answers with its written result; none of them fails the call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.h"
#include "customer/account_services.h"
#include "customer/records/request_records.h"

namespace velloran {

// How many ids one mark-read request may carry.
inline constexpr size_t kMaxNotificationIdsPerRequest = 100;

// The notifications in the relay's order; those whose id gives no text are
// left out.
std::string get_notifications(const AccountServices& services, const AccountRequest& request);

// Marks the listed notifications read; 1 to 100 ids, checked before the
// session is read. A good answer needs no payload.
std::string mark_notifications_read(const AccountServices& services, const ReadNotificationsRequest& request);

// How one id travels to the relay: a text of ASCII digits, with at most one
// leading "+", whose value fits in 64 unsigned bits becomes that JSON integer
// ("007" is 7, "+42" is 42); every other text is sent as it is.
Json notification_id_value(std::string_view id);

}  // namespace velloran
