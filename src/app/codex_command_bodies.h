// The bodies of the three Codex commands: apply_codex_config,
// diagnose_codex_config and restore_official_codex_config. They run on the
// main thread and answer with the CodexConfigReport or reject with one text.
#pragma once

#include "codex_config/codex_app.h"
#include "relay/session_store.h"
#include "shell/app_handle.h"
#include "shell/commands.h"

namespace velloran {

// The Codex operations' view of the shell: the process environment, the real
// file system, the system clock and the handle's application data folder.
// `app` must outlive the result.
CodexApp codex_app_of(const AppHandle& app);

// Installs the three bodies, reading sessions from `sessions` (which must
// outlive the table), and the before-exit hook that waits for a running Codex
// operation, so that closing the window never cuts one short.
void register_codex_command_bodies(CommandTable& table, SessionStore& sessions);

}  // namespace velloran
