#include "app/codex_command_bodies.h"

#include <string>

#include "codex_config/codex_apply.h"
#include "codex_config/codex_diagnose.h"
#include "codex_config/codex_restore.h"
#include "codex_config/operation_lock.h"
#include "customer/records/request_decoding.h"

namespace velloran {
namespace {

CommandAnswer answer_of(const Result<CodexConfigReport>& report) {
  if (!report) return CommandAnswer::reject_text(report.error());
  return CommandAnswer::resolve(serialize_codex_config_report(*report));
}

}  // namespace

CodexApp codex_app_of(const AppHandle& app) {
  return CodexApp{process_environment(), real_file_system(), system_clock(),
                  [&app]() -> std::optional<std::string> {
                    const Result<std::filesystem::path>& folder = app.application_data_folder();
                    if (!folder) return std::nullopt;
                    return folder->string();
                  }};
}

void register_codex_command_bodies(CommandTable& table, SessionStore& sessions) {
  table.set_body("apply_codex_config", [&sessions](const AppHandle& app, const Json& args) {
    Result<AccountRequest> request = decode_account_request("apply_codex_config", args);
    if (!request) return CommandAnswer::reject_text(request.error());
    return answer_of(apply_codex_config(codex_app_of(app), sessions, request->account_id));
  });
  table.set_body("diagnose_codex_config", [&sessions](const AppHandle& app, const Json& args) {
    Result<OptionalAccountRequest> request = decode_optional_account_request("diagnose_codex_config", args);
    if (!request) return CommandAnswer::reject_text(request.error());
    return answer_of(diagnose_codex_config(codex_app_of(app), sessions, request->account_id));
  });
  // Takes no request: whatever argument object the page sends is not read.
  table.set_body("restore_official_codex_config", [](const AppHandle& app, const Json&) {
    return answer_of(restore_official_codex_config(codex_app_of(app)));
  });
  table.set_before_exit([] {
    // Taking the lock waits for an operation that holds it; a broken lock is
    // waited for the same way, and then nothing is left to do. The lock is
    // never given back: the process ends next, and a restore queued behind it
    // (delete_customer_session on a worker) must not start only to be cut off.
    static Result<CodexOperationGuard>* const held = new Result<CodexOperationGuard>(codex_operation_lock());
    (void)held;
  });
}

}  // namespace velloran
