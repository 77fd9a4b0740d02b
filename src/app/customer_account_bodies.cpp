/*
 * Installs the account commands' bodies. Each body decodes the call's `request` with a decoder
 * chosen per command. On failure it rejects with the decoder's text. On success it resolves with
 * what the command returns when given the process-wide account services and the record. Those
 * services are built once, on first use, and shared by every command.
 */
#include "app/customer_account_bodies.h"

#include <string>
#include <string_view>

#include "customer/api_key_commands.h"
#include "customer/notification_commands.h"
#include "customer/profile_usage_commands.h"
#include "customer/recharge.h"
#include "platform/secret/secret_service_store.h"
#include "customer/records/request_decoding.h"

namespace velloran {
namespace {

// Decodes the call's `request` with `decode`, then runs `run` on the record.
template <class Decode, class Run>
CommandAnswer answer_with(std::string_view command, const Json& args, Decode decode, Run run) {
  // The decoder gives a Result; its error text is passed on unchanged as the rejection.
  auto request = decode(command, args);
  if (!request) return CommandAnswer::reject_text(request.error());
  return CommandAnswer::resolve(run(process_account_services(), *request));
}

template <class Decode, class Run>
void install(CommandTable& table, std::string_view command, Decode decode, Run run) {
  // The body keeps `command` as a view, so the text it refers to must outlive the table; the
  // literals passed below do.
  table.set_body(command, [command, decode, run](const AppHandle&, const Json& args) {
    return answer_with(command, args, decode, run);
  });
}

}  // namespace

// Function-local statics are initialised once even when several threads call this first; the
// credentials store is built before the session store that is made from it.
const AccountServices& process_account_services() {
  // Never destroyed: command threads may still run while the process exits.
  static SecretServiceStore* credentials = new SecretServiceStore();
  static SessionStore* sessions = new SessionStore(*credentials);
  static const AccountServices* services = new AccountServices{*sessions};
  return *services;
}

void register_customer_account_bodies(CommandTable& table) {
  // A lambda picks the overload of decode_account_request that takes Json arguments, so it can be
  // passed as a value to all six commands below.
  auto account = [](std::string_view command, const Json& args) { return decode_account_request(command, args); };
  install(table, "get_customer_api_key", account, get_customer_api_key);
  install(table, "get_customer_groups", account, get_customer_groups);
  install(table, "get_customer_profile", account, get_customer_profile);
  install(table, "get_usage", account, get_usage);
  install(table, "get_usage_details", account, get_usage_details);
  install(table, "get_notifications", account, get_notifications);
  // The other three commands each need their own request record, so each is given its own decoder.
  install(
      table, "switch_customer_api_key_group",
      [](std::string_view command, const Json& args) { return decode_switch_api_key_group_request(command, args); },
      switch_customer_api_key_group);
  install(
      table, "mark_notifications_read",
      [](std::string_view command, const Json& args) { return decode_read_notifications_request(command, args); },
      mark_notifications_read);
  install(
      table, "recharge_customer",
      [](std::string_view command, const Json& args) { return decode_recharge_request(command, args); },
      recharge_customer);
}

}  // namespace velloran
