// Every failure text of the Codex configuration manager, in one place.
//
// A text is a code, ": " and a Chinese sentence; the page matches the leading
// code. Composite texts keep that head and join their parts with the
// full-width semicolon "；" (U+FF1B).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velloran::codex_text {

// The operation lock.
inline constexpr std::string_view kOperationLocked = "CODEX_OPERATION_LOCKED: Codex 配置操作锁不可用。";

// Applying an account.
inline constexpr std::string_view kCredentialMissing = "CODEX_CREDENTIAL_MISSING: 账号 API Key 为空。";
inline constexpr std::string_view kRelayUrlUnderivable = "CODEX_RELAY_URL_INVALID: 服务地址无法派生模型地址。";
inline constexpr std::string_view kRelayUrlNotHttp = "CODEX_RELAY_URL_INVALID: 模型地址必须使用 HTTP 或 HTTPS。";
inline constexpr std::string_view kHomeNotCreatable = "CODEX_PERMISSION_DENIED: 无法创建 Codex 配置目录。";
inline constexpr std::string_view kHomeNotWritable = "CODEX_PERMISSION_DENIED: Codex 配置目录不可写。";
inline constexpr std::string_view kAuthUnreadable = "CODEX_AUTH_INVALID: 无法读取 auth.json。";
inline constexpr std::string_view kAuthNotJson = "CODEX_AUTH_INVALID: auth.json 不是有效 JSON。";
inline constexpr std::string_view kAuthNotObject = "CODEX_AUTH_INVALID: auth.json 顶层必须是对象。";
inline constexpr std::string_view kGeneratedConfigUnverifiable = "CODEX_CONFIG_INVALID: 生成的 config.toml 无法校验。";

// File locations.
inline constexpr std::string_view kHomeUndetermined = "CODEX_HOME_UNAVAILABLE: 无法确定 Codex 配置目录。";
inline constexpr std::string_view kHomeNotAbsolute = "CODEX_HOME_UNAVAILABLE: Codex 配置目录必须是绝对路径。";
inline constexpr std::string_view kAppDataUndetermined = "CODEX_HOME_UNAVAILABLE: 无法确定应用数据目录。";
inline constexpr std::string_view kConfigUnreadable = "CODEX_CONFIG_INVALID: 无法读取 config.toml。";
inline constexpr std::string_view kConfigNotToml = "CODEX_CONFIG_INVALID: config.toml 不是有效 TOML。";
inline constexpr std::string_view kConfigNotUtf8 = "CODEX_CONFIG_INVALID: config.toml 不是 UTF-8。";
inline constexpr std::string_view kSqliteHomeNotAbsolute = "CODEX_CONFIG_INVALID: SQLite 状态目录必须是绝对路径。";

// File operations.
inline constexpr std::string_view kNoParentFolder = "CODEX_WRITE_FAILED: 目标文件没有父目录。";
inline constexpr std::string_view kParentNotCreatable = "CODEX_PERMISSION_DENIED: 无法创建目标目录。";
inline constexpr std::string_view kTempNotCreatable = "CODEX_WRITE_FAILED: 无法创建临时配置文件。";
inline constexpr std::string_view kTempNotWritable = "CODEX_WRITE_FAILED: 无法写入临时配置文件。";
inline constexpr std::string_view kTempVerifyFailed = "CODEX_WRITE_FAILED: 临时配置文件写后校验失败。";
inline constexpr std::string_view kPrepareReplaceFailed = "CODEX_WRITE_FAILED: 无法准备替换现有配置。";
// Followed directly by the system's description of the failure.
inline constexpr std::string_view kReplaceFailedPrefix = "CODEX_WRITE_FAILED: 无法替换配置文件：";
inline constexpr std::string_view kFileNotRemovable = "CODEX_PERMISSION_DENIED: 无法移除配置文件。";
inline constexpr std::string_view kFileUnreadable = "CODEX_PERMISSION_DENIED: 无法读取 Codex 配置文件。";

// The task database.
inline constexpr std::string_view kDbNotOpenable = "CODEX_STATE_DB_INVALID: 无法打开 state_5.sqlite。";
inline constexpr std::string_view kDbTableCheckFailed = "CODEX_STATE_DB_INVALID: 无法检查 threads 表。";
inline constexpr std::string_view kDbTableMissing = "CODEX_STATE_DB_INVALID: state_5.sqlite 缺少 threads 表。";
inline constexpr std::string_view kDbColumnCheckFailed = "CODEX_STATE_DB_INVALID: 无法检查 model_provider 列。";
inline constexpr std::string_view kDbColumnMissing = "CODEX_STATE_DB_INVALID: threads 表缺少 model_provider 列。";
inline constexpr std::string_view kDbRowsUnreadable = "CODEX_STATE_DB_INVALID: 无法读取历史任务。";
inline constexpr std::string_view kDbRowsUnparsable = "CODEX_STATE_DB_INVALID: 历史任务数据无法解析。";
inline constexpr std::string_view kDbBusy = "CODEX_STATE_DB_BUSY: Codex 历史任务数据库正在使用。";
inline constexpr std::string_view kDbMoveFailed = "CODEX_STATE_DB_INVALID: 无法更新历史任务 Provider。";
inline constexpr std::string_view kDbMoveCommitFailed = "CODEX_STATE_DB_INVALID: 无法提交历史任务更新。";
inline constexpr std::string_view kDbRestoreFailed = "CODEX_STATE_DB_INVALID: 无法恢复历史任务 Provider。";
inline constexpr std::string_view kDbRestoreCommitFailed = "CODEX_STATE_DB_INVALID: 无法提交历史任务恢复。";

// The official backup.
inline constexpr std::string_view kManifestUnreadable = "CODEX_BACKUP_INVALID: 无法读取官方配置备份清单。";
inline constexpr std::string_view kManifestDamaged = "CODEX_BACKUP_INVALID: 官方配置备份清单已损坏。";
inline constexpr std::string_view kBackupMismatch = "CODEX_BACKUP_INVALID: 官方配置备份与当前 Codex 目录不匹配。";
inline constexpr std::string_view kBackupCopyMissing = "CODEX_BACKUP_INVALID: 官方配置备份文件缺失。";
inline constexpr std::string_view kBackupDigestMismatch = "CODEX_BACKUP_INVALID: 官方配置备份摘要不匹配。";
inline constexpr std::string_view kBackupDirNotCreatable = "CODEX_BACKUP_INVALID: 无法创建官方配置备份目录。";
inline constexpr std::string_view kBackupUnverified = "CODEX_BACKUP_INVALID: 官方配置备份创建后校验失败。";
inline constexpr std::string_view kBackupNotFound = "CODEX_BACKUP_NOT_FOUND: 没有可用的官方配置基线。";

// Problems a restore finds in the files it wrote, each after the file's name;
// they join into the config_invalid text.
inline constexpr std::string_view kNotBackToBaseline = " 未恢复到官方基线。";
inline constexpr std::string_view kNotInBaseline = " 在官方基线中原本不存在。";

// Reading the applied account.
inline constexpr std::string_view kStateReadFailed = "CODEX_STATE_READ_FAILED: 无法读取 Codex 配置状态。";

// Files of ours in the application data folder that are not regular files
// (a link, a folder, a FIFO...). Links there are never followed.
inline constexpr std::string_view kOperationLockInvalid =
    "CODEX_OPERATION_LOCK_INVALID: 应用数据目录中的 codex-operation.lock 不是普通文件，请删除它后重试。";
inline constexpr std::string_view kOperationRecordInvalid =
    "CODEX_OPERATION_RECORD_INVALID: 应用数据目录中的 codex-operation-record 是非空目录，请删除它后重试。";
inline constexpr std::string_view kActiveAccountInvalid =
    "CODEX_ACTIVE_ACCOUNT_INVALID: 应用数据目录中的 codex-active-account 不是普通文件，重新应用或恢复官方配置时会移除它。";
inline constexpr std::string_view kActiveAccountFolder =
    "CODEX_ACTIVE_ACCOUNT_INVALID: 应用数据目录中的 codex-active-account 是目录，请删除它后重试。";
inline constexpr std::string_view kBackupEntryInvalid =
    "CODEX_BACKUP_ENTRY_INVALID: 官方配置备份目录或其中的文件不是普通目录或文件（如符号链接），请检查应用数据目录中的 codex-official-backup。";

// Heads of the composite texts.
inline constexpr std::string_view kConfigInvalidHead = "CODEX_CONFIG_INVALID: ";
inline constexpr std::string_view kRollbackFailedHead = "CODEX_ROLLBACK_FAILED: ";
inline constexpr std::string_view kRollbackFailedJoin = "；回滚失败：";
inline constexpr std::string_view kProblemSeparator = "；";

// "CODEX_WRITE_FAILED: 无法替换配置文件：" + the system's description of
// `error_number`, as "<message> (os error <n>)".
std::string replace_failed(int error_number);

// "CODEX_CONFIG_INVALID: " + the problems joined with "；".
std::string config_invalid(const std::vector<std::string>& problems);

// "CODEX_ROLLBACK_FAILED: " + failure + "；回滚失败：" + rollback_failure: both
// texts keep their own codes, the operation's failure first.
std::string rollback_failed(std::string_view failure, std::string_view rollback_failure);

}  // namespace velloran::codex_text

namespace velloran {

// The failure that carries `text`, one of the texts above.
inline Error codex_failure(std::string_view text) { return fail(std::string(text)); }

}  // namespace velloran
