/*
 * Installs the bodies of the four session commands in the command table. Each body decodes its
 * arguments with the decoder for that command name and, when they do not fit, rejects with the
 * decoder's text. Otherwise it runs the customer operation over the account services of the
 * process. The first three resolve with their result written as JSON text. delete_customer_session
 * resolves the text "null" on success and rejects with the failure's text otherwise.
 */
#include "app/customer_session_bodies.h"

#include <string>
#include <string_view>

#include "customer/activate_customer.h"
#include "customer/customer_auth.h"
#include "customer/delete_customer_session.h"
#include "customer/profile_usage_commands.h"
#include "customer/send_customer_email_code.h"
#include "app/codex_command_bodies.h"
#include "app/customer_account_bodies.h"
#include "customer/records/request_decoding.h"

namespace velloran {
namespace {

CommandAnswer activate(const Json& args) {
  Result<ActivationRequest> request = decode_activation_request("activate_customer", args);
  if (!request) return CommandAnswer::reject_text(request.error());
  return CommandAnswer::resolve(serialize_activation_result(activate_customer(process_account_services(), *request)));
}

CommandAnswer sign_in(const Json& args) {
  Result<CustomerAuthRequest> request = decode_customer_auth_request("customer_auth", args);
  if (!request) return CommandAnswer::reject_text(request.error());
  const AccountServices& services = process_account_services();
  // customer_auth receives its profile lookup as a callback bound to the same services object it
  // is given, so both read the one session store.
  ProfileFetcher fetch = [&services](std::string_view account_id) {
    return fetch_customer_profile(services, account_id);
  };
  return CommandAnswer::resolve(write_json(customer_auth(services, fetch, *request)));
}

CommandAnswer send_email_code(const Json& args) {
  Result<EmailCodeRequest> request = decode_email_code_request("send_customer_email_code", args);
  if (!request) return CommandAnswer::reject_text(request.error());
  return CommandAnswer::resolve(write_json(send_customer_email_code(process_account_services(), *request)));
}

CommandAnswer delete_session(const AppHandle& app, const Json& args) {
  Result<AccountRequest> request = decode_account_request("delete_customer_session", args);
  if (!request) return CommandAnswer::reject_text(request.error());
  CodexApp codex = codex_app_of(app);
  // Deletion works over the shared session store and this app's Codex view. The sign-out client is
  // handed over as a factory rather than built here.
  SessionDeletionServices services =
      codex_session_deletion(process_account_services().sessions, codex, [] { return build_sign_out_client(); });
  Status deleted = delete_customer_session(services, *request);
  if (!deleted) return CommandAnswer::reject_text(deleted.error());
  return CommandAnswer::resolve("null");
}

}  // namespace

void register_customer_session_bodies(CommandTable& table) {
  table.set_body("activate_customer", [](const AppHandle&, const Json& args) { return activate(args); });
  table.set_body("customer_auth", [](const AppHandle&, const Json& args) { return sign_in(args); });
  table.set_body("send_customer_email_code",
                 [](const AppHandle&, const Json& args) { return send_email_code(args); });
  // delete_session already takes the app handle, so it is registered as it stands. The other three
  // bodies ignore the handle through a lambda.
  table.set_body("delete_customer_session", delete_session);
}

}  // namespace velloran
