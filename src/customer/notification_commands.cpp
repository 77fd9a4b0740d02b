/*
 * Runs the notification commands through run_account_call with the account's stored session, and
 * writes each outcome as the command's result text. Reading decodes the relay's list and keeps
 * what notification_items returns. Marking read first checks the id count locally, then turns each
 * id into a JSON integer or text and posts them all in one body.
 */
#include "customer/notification_commands.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "base/decimal_text.h"
#include "customer/account_call.h"
#include "relay/page_items.h"
#include "relay/transport.h"

namespace velloran {

Json notification_id_value(std::string_view id) {
  // Digit texts that fit become numbers, so "12" travels as 12; any other text, such as "abc" or
  // one too large for 64 bits, stays a string.
  if (std::optional<uint64_t> number = parse_plain_decimal(id)) return Json(*number);
  return Json(std::string(id));
}

std::string get_notifications(const AccountServices& services, const AccountRequest& request) {
  AccountCall call = account_get("api/notifications");
  CustomerCommandResult result =
      run_account_call(services, request.account_id, call, decode_notifications, INVALID_RESPONSE,
                       [](std::optional<NotificationsData> payload, CustomerCommandResult& out) {
                         // A missing payload is refused here rather than read as an empty list.
                         if (!payload) return false;
                         out.notifications = notification_items(std::move(payload->items));
                         return true;
                       });
  return serialize_notifications_result(std::move(result));
}

std::string mark_notifications_read(const AccountServices& services, const ReadNotificationsRequest& request) {
  // Only the count is checked, before anything is read or sent.
  size_t count = request.notification_ids.size();
  // Zero ids, or 101 and more, fail with status 400 and code 400 before the session is read or
  // anything is sent.
  if (count < 1 || count > kMaxNotificationIdsPerRequest) {
    return serialize_mark_read_result(result_with_head(command_failure(400, 400, INVALID_REQUEST)));
  }
  Json ids = Json::array();
  for (const std::string& id : request.notification_ids) ids.push_back(notification_id_value(id));
  AccountCall call =
      account_send("POST", "api/notifications/read", write_json(Json{{"notification_ids", std::move(ids)}}));
  // Whatever payload the relay sends is ignored.
  CustomerCommandResult result =
      run_account_call(services, request.account_id, call, decode_json_data, INVALID_RESPONSE,
                       [](std::optional<Json>, CustomerCommandResult&) { return true; });
  return serialize_mark_read_result(std::move(result));
}

}  // namespace velloran
