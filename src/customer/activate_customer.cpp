/*
 * Checks an activation request locally, then redeems its card code at the relay and stores the
 * issued session under the request's account id. activate_customer takes the session lock and
 * hands everything to activate_locked. That function runs its steps in order: credential rules,
 * field syntax, URL and client, one request (resent once when the card code is locked), the
 * answer's status and payload, the conflict checks against stored sessions, and finally the save.
 * The first failing step returns through failed, so no later step runs.
 */
#include "customer/activate_customer.h"

#include <optional>
#include <thread>

#include "customer/issued_session.h"
#include "relay/activation_exchange.h"
#include "relay/failure_results.h"
#include "relay/input_checks.h"
#include "relay/session_lock.h"
#include "net/url.h"

namespace velloran {
namespace {

// When existing_account_ids holds more ids than this, the request is invalid before any network
// call.
constexpr size_t kMaxExistingAccounts = 100;
constexpr std::string_view kHttpsPrefix = "https://";

// Wraps activation_failure's head in a command result and carries its retry_after hint along, so a
// refusal with a retry delay keeps it.
CustomerCommandResult failed(uint16_t status, std::optional<int64_t> code, std::string_view reason,
                             std::optional<uint64_t> retry_after = std::nullopt) {
  ActivationFailure failure = activation_failure(status, code, reason, retry_after);
  CustomerCommandResult result = result_with_head(std::move(failure.head));
  result.retry_after = failure.retry_after;
  return result;
}

// The e-mail, verification code, password and https rules, in that order.
std::optional<CustomerCommandResult> check_credentials(const ActivationRequest& request) {
  // The address is checked exactly as typed; activation does not normalise it.
  if (request.email && !is_qq_email(*request.email)) return failed(400, std::nullopt, "QQ_EMAIL_REQUIRED");
  // A password is required only when a verification code is present. For example, a valid code
  // with no password gives INVALID_REQUEST with no envelope code, unlike the 400 code from
  // fields_are_valid.
  if (request.verify_code) {
    // A new password goes with a verification code and must be a strong one.
    if (!is_valid_verify_code(*request.verify_code) || !request.password ||
        !is_valid_password(*request.password)) {
      return failed(400, std::nullopt, "INVALID_REQUEST");
    }
  }
  // A password never leaves this device unencrypted.
  if (request.password && !std::string_view(request.base_url).starts_with(kHttpsPrefix)) {
    return failed(400, std::nullopt, "HTTPS_REQUIRED");
  }
  return std::nullopt;
}

bool fields_are_valid(const ActivationRequest& request) {
  if (!is_valid_card_code(request.code) || !is_valid_device_id(request.device_id) ||
      !is_valid_account_id(request.account_id)) {
    return false;
  }
  if (request.existing_account_ids.size() > kMaxExistingAccounts) return false;
  for (const std::string& id : request.existing_account_ids) {
    if (!is_valid_account_id(id)) return false;
  }
  return true;
}

ActivationFields fields_of(const ActivationRequest& request) {
  return ActivationFields{request.code, request.device_id, request.email, request.verify_code, request.password};
}

// Everything after the lock is taken.
CustomerCommandResult activate_locked(const AccountServices& services, const ActivationRequest& request) {
  if (auto refused = check_credentials(request)) return std::move(*refused);
  // Credential rules are checked first, so a request with both a non-QQ e-mail and a malformed
  // card code answers QQ_EMAIL_REQUIRED.
  if (!fields_are_valid(request)) return failed(400, 400, "INVALID_REQUEST");

  std::optional<std::string> url = activation_url(request.base_url);
  if (!url) return failed(0, std::nullopt, "CONFIG_ERROR");
  std::unique_ptr<HttpClient> client = services.build_client();
  if (!client) return failed(0, std::nullopt, "NETWORK_ERROR");

  ActivationFields fields = fields_of(request);
  std::optional<ActivationOutcome> outcome = request_activation(*client, *url, fields);
  if (!outcome) return failed(0, std::nullopt, "NETWORK_ERROR");
  // The resend reuses the same client and fields. Its answer, even another 409 lock, is judged
  // below like any other answer.
  if (outcome->status == 409 && outcome->envelope.reason == kRedeemCodeLocked) {
    // Another redemption of this code is under way; its answer is the one
    // that counts, whatever it says.
    std::this_thread::sleep_for(kLockedCodeRetryDelay);
    outcome = request_activation(*client, *url, fields);
    if (!outcome) return failed(0, std::nullopt, "NETWORK_ERROR");
  }

  const ActivationEnvelope& envelope = outcome->envelope;
  // A 200 whose envelope code is nonzero still fails; an absent code counts as zero. The relay's
  // reason is passed on, or ACTIVATION_FAILED when it gives none.
  if (outcome->status != 200 || (envelope.code && *envelope.code != 0)) {
    return failed(outcome->status, envelope.code, envelope.reason.value_or("ACTIVATION_FAILED"),
                  outcome->retry_after);
  }
  if (!envelope.data || envelope.data->access_token.empty() || envelope.data->api_key.empty()) {
    return failed(200, 0, "INVALID_RESPONSE");
  }
  const ActivationCredentials& credentials = *envelope.data;

  // Both checks run before either is judged, so a stored key for this same account that differs
  // wins over a duplicate held by another account.
  bool already_added =
      is_account_already_added(services.sessions, request.existing_account_ids, request.account_id, credentials);
  bool mismatch =
      stored_api_key_differs(services.sessions.load_customer_session(request.account_id), credentials.api_key);
  if (mismatch) return failed(409, std::nullopt, "ACCOUNT_MISMATCH");
  if (already_added) return failed(409, 409, "ACCOUNT_ALREADY_ADDED");

  // The store's own sentence is not passed on.
  if (!services.sessions.save_customer_session(request.account_id, issued_session(request.base_url, credentials))) {
    return failed(200, 0, "SECURE_STORAGE_FAILED");
  }

  CustomerCommandResult result;
  result.success = true;
  result.status = 200;
  result.code = 0;
  result.expires_at = credentials.expires_at;
  return result;
}

}  // namespace

CustomerCommandResult activate_customer(const AccountServices& services, const ActivationRequest& request) {
  SessionLockGuard lock;
  return activate_locked(services, request);
}

bool is_account_already_added(SessionStore& sessions, const std::vector<std::string>& existing_ids,
                              std::string_view account_id, const ActivationCredentials& credentials) {
  for (const std::string& id : existing_ids) {
    // The account's own id is skipped, so re-activating it is not a duplicate. Ids whose session
    // fails to load are passed over below.
    if (id == account_id) continue;
    Result<CustomerSession> stored = sessions.load_customer_session(id);
    if (!stored) continue;
    if (stored->access_token == credentials.access_token || stored->api_key == credentials.api_key) return true;
  }
  return false;
}

bool stored_api_key_differs(const Result<CustomerSession>& stored, std::string_view new_api_key) {
  // For example, an account with no stored entry gives false, so a first activation never
  // mismatches.
  return stored.ok() && stored->api_key != new_api_key;
}

}  // namespace velloran
