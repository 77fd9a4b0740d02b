// delete_customer_session: removes one account's stored session from this
// device. When that account is the one applied to Codex, Codex's official
// configuration is put back first; then the session is signed out at the
// relay service (best effort, briefly) and its credential deleted.
//
// It takes no lock of its own and not session_lock; the Codex restore takes
// the Codex operation lock inside.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "codex_config/codex_app.h"
#include "customer/account_services.h"
#include "customer/records/request_records.h"

namespace velloran {

inline constexpr std::string_view kSignOutEndpoint = "api/v1/auth/logout";

// What the deletion needs besides the session store.
struct SessionDeletionServices {
  SessionStore& sessions;
  // The sign-out's client, whose total time limit is kSignOutTimeout.
  HttpClientFactory build_sign_out_client;
  // The account recorded as applied to Codex, none, or a Codex error text.
  std::function<Result<std::optional<std::string>>()> read_active_account;
  // Puts the official Codex configuration back, or gives a Codex error text.
  std::function<Status()> restore_official_config;
};

// build_http_client with kSignOutTimeout and the process environment.
std::unique_ptr<HttpClient> build_sign_out_client();

// The services over the Codex configuration manager on `codex`, which must
// outlive them: the applied account as read_active_account reads it, and the
// restore as restore_official_codex_config runs it, whose failure stops the
// deletion.
SessionDeletionServices codex_session_deletion(SessionStore& sessions, const CodexApp& codex,
                                               HttpClientFactory build_sign_out_client);

// Success: nothing stored any longer (the page's call resolves null). Failure:
// the text the call is rejected with. An account with no readable credential
// is success with nothing deleted and nothing sent.
Status delete_customer_session(const SessionDeletionServices& services, const AccountRequest& request);

}  // namespace velloran
