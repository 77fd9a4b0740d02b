// What the account command tests stand on: the test relay on loopback (plain
// HTTP, mounted under a path), an in-memory credential store with the real
// session store over it, clients that ignore the machine's proxy settings, and
// a table of the nine account commands with a usual request each, for the
// rules that every one of them keeps.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "customer/account_services.h"
#include "customer/api_key_commands.h"
#include "customer/notification_commands.h"
#include "customer/profile_usage_commands.h"
#include "customer/recharge.h"
#include "relay_transport/support/relay_fixture.h"

namespace velloran {

struct AccountCommand {
  const char* name;
  const char* method;    // of the one relay request
  const char* endpoint;  // as the relay records it
  bool renews;           // sent with the access token, renewed on HTTP 401
  // The data keys of a failed result, after "reason": null.
  const char* null_data;
  std::string (*run)(const AccountServices& services, const std::string& account_id);
};

inline const std::vector<AccountCommand>& account_commands() {
  static const std::vector<AccountCommand> commands = {
      {"get_customer_api_key", "GET", "api/v1/keys", true, R"(,"apiKey":null})",
       [](const AccountServices& s, const std::string& id) { return get_customer_api_key(s, {id}); }},
      {"get_customer_groups", "GET", "api/v1/customer/groups", true, R"(,"items":null})",
       [](const AccountServices& s, const std::string& id) { return get_customer_groups(s, {id}); }},
      {"switch_customer_api_key_group", "PUT", "api/v1/customer/api-keys/42/group", true,
       R"(,"apiKeyId":null,"group":null})",
       [](const AccountServices& s, const std::string& id) {
         return switch_customer_api_key_group(s, {id, 42, 7});
       }},
      {"get_customer_profile", "GET", "api/v1/customer/me", true, R"(,"profile":null})",
       [](const AccountServices& s, const std::string& id) { return get_customer_profile(s, {id}); }},
      {"get_usage", "GET", "v1/usage", false, R"(,"usage":null})",
       [](const AccountServices& s, const std::string& id) { return get_usage(s, {id}); }},
      {"get_usage_details", "POST", "api/usage/details", true, R"(,"items":null})",
       [](const AccountServices& s, const std::string& id) { return get_usage_details(s, {id}); }},
      {"get_notifications", "GET", "api/notifications", true, R"(,"items":null})",
       [](const AccountServices& s, const std::string& id) { return get_notifications(s, {id}); }},
      {"mark_notifications_read", "POST", "api/notifications/read", true, "}",
       [](const AccountServices& s, const std::string& id) {
         return mark_notifications_read(s, {id, {"3"}});
       }},
      {"recharge_customer", "POST", "api/v1/customer/recharge", true, R"(,"expiresAt":null})",
       [](const AccountServices& s, const std::string& id) {
         return recharge_customer(s, {id, "CARD-0001"});
       }},
  };
  return commands;
}

class AccountCommandsTest : public RelayFixture {
 protected:
  void SetUp() override {
    RelayFixture::SetUp();
    if (HasFatalFailure()) return;
    // The model's own usage data names a balance but no remaining amount,
    // which the page cannot show; give it one.
    relay->model().set_data("v1/usage",
                            Json{{"mode", "balance"}, {"isValid", true}, {"remaining", 12.5}, {"unit", "USD"}});
  }

  AccountServices services() { return AccountServices{sessions, make_test_client}; }

  // Runs `command` for kAccount.
  std::string run(const AccountCommand& command) { return command.run(services(), kAccount); }

  // The result text of a failure: head (without the closing brace) + the
  // command's null data keys.
  static std::string failed(const AccountCommand& command, const std::string& head) { return head + command.null_data; }

  // Puts raw text as the stored secret of kAccount, bypassing the checks of a save.
  void store_raw_session_text(std::string_view text) {
    auto entry = sessions.session_entry(kAccount);
    ASSERT_TRUE(entry.ok());
    credentials.put(entry->target_name(), encode_utf16le(text).value());
  }
};

}  // namespace velloran
