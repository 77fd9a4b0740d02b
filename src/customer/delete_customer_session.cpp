#include "customer/delete_customer_session.h"

#include "base/json.h"
#include "codex_config/active_account.h"
#include "codex_config/codex_restore.h"
#include "net/url.h"

namespace velloran {
namespace {

// Tells the relay service the session's refresh token is no longer used.
// Nothing of the outcome matters: the deletion goes on whatever it is.
void sign_out(const SessionDeletionServices& services, const CustomerSession& session) {
  if (!session.refresh_token) return;
  std::optional<std::string> url = join_endpoint_url(session.base_url, kSignOutEndpoint);
  if (!url) return;
  std::unique_ptr<HttpClient> client = services.build_sign_out_client ? services.build_sign_out_client() : nullptr;
  if (!client) return;
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(*url);
  request.json_body = write_json(Json{{"refresh_token", *session.refresh_token}});
  (void)client->perform(request);
}

}  // namespace

std::unique_ptr<HttpClient> build_sign_out_client() {
  HttpClientOptions options;
  options.total_timeout = kSignOutTimeout;
  return build_http_client(options);
}

SessionDeletionServices codex_session_deletion(SessionStore& sessions, const CodexApp& codex,
                                               HttpClientFactory build_sign_out_client) {
  return SessionDeletionServices{
      sessions,
      std::move(build_sign_out_client),
      [&codex] { return read_active_account(codex); },
      [&codex]() -> Status {
        // Only the outcome matters here, not the report.
        Result<CodexConfigReport> report = restore_official_codex_config(codex);
        if (!report) return fail(report.error());
        return {};
      },
  };
}

Status delete_customer_session(const SessionDeletionServices& services, const AccountRequest& request) {
  Result<std::optional<std::string>> active = services.read_active_account();
  if (!active) return fail(active.error());
  // Codex must not keep using the API key of an account that is going away.
  if (*active && **active == request.account_id) {
    if (Status restored = services.restore_official_config(); !restored) return restored;
  }

  Result<CredentialEntry> entry = services.sessions.session_entry(request.account_id);
  if (!entry) return fail(entry.error());
  // A store that cannot be reached is reported; only a credential that is not
  // there (or cannot be read) means there is nothing to delete.
  Result<bool> readable = services.sessions.has_readable_secret(*entry);
  if (!readable) return fail(readable.error());
  if (!*readable) return {};

  // A stored secret that is no valid session is deleted without a sign-out.
  if (Result<CustomerSession> session = services.sessions.load_customer_session(request.account_id)) {
    sign_out(services, *session);
  }
  return services.sessions.delete_session_credential(*entry);
}

}  // namespace velloran
