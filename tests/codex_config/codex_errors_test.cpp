// The failure texts byte for byte: a full-width colon or semicolon slipping to
// its half-width twin would break the page's matching.
#include "codex_config/codex_errors.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace velloran {
namespace {

// Each failure text starts with a code, then ": ", then the message; several texts share one code,
// such as CODEX_PERMISSION_DENIED or CODEX_ACTIVE_ACCOUNT_INVALID, so the code alone does not tell
// them apart.
TEST(CodexErrors, EveryTextIsExact) {
  struct Case {
    // EXPECT_EQ between a std::string_view and a const char* compares characters, not pointers.
    std::string_view actual;
    const char* expected;
  };
  // kReplaceFailedPrefix ends in a full-width colon with no closing period, because replace_failed
  // appends the system's reason after it.
  const Case cases[] = {
      {codex_text::kOperationLocked, "CODEX_OPERATION_LOCKED: Codex 配置操作锁不可用。"},
      {codex_text::kCredentialMissing, "CODEX_CREDENTIAL_MISSING: 账号 API Key 为空。"},
      {codex_text::kRelayUrlUnderivable, "CODEX_RELAY_URL_INVALID: 服务地址无法派生模型地址。"},
      {codex_text::kRelayUrlNotHttp, "CODEX_RELAY_URL_INVALID: 模型地址必须使用 HTTP 或 HTTPS。"},
      {codex_text::kHomeNotCreatable, "CODEX_PERMISSION_DENIED: 无法创建 Codex 配置目录。"},
      {codex_text::kHomeNotWritable, "CODEX_PERMISSION_DENIED: Codex 配置目录不可写。"},
      {codex_text::kAuthUnreadable, "CODEX_AUTH_INVALID: 无法读取 auth.json。"},
      {codex_text::kAuthNotJson, "CODEX_AUTH_INVALID: auth.json 不是有效 JSON。"},
      {codex_text::kAuthNotObject, "CODEX_AUTH_INVALID: auth.json 顶层必须是对象。"},
      {codex_text::kGeneratedConfigUnverifiable, "CODEX_CONFIG_INVALID: 生成的 config.toml 无法校验。"},
      {codex_text::kHomeUndetermined, "CODEX_HOME_UNAVAILABLE: 无法确定 Codex 配置目录。"},
      {codex_text::kHomeNotAbsolute, "CODEX_HOME_UNAVAILABLE: Codex 配置目录必须是绝对路径。"},
      {codex_text::kAppDataUndetermined, "CODEX_HOME_UNAVAILABLE: 无法确定应用数据目录。"},
      {codex_text::kConfigUnreadable, "CODEX_CONFIG_INVALID: 无法读取 config.toml。"},
      {codex_text::kConfigNotToml, "CODEX_CONFIG_INVALID: config.toml 不是有效 TOML。"},
      {codex_text::kConfigNotUtf8, "CODEX_CONFIG_INVALID: config.toml 不是 UTF-8。"},
      {codex_text::kSqliteHomeNotAbsolute, "CODEX_CONFIG_INVALID: SQLite 状态目录必须是绝对路径。"},
      {codex_text::kNoParentFolder, "CODEX_WRITE_FAILED: 目标文件没有父目录。"},
      {codex_text::kParentNotCreatable, "CODEX_PERMISSION_DENIED: 无法创建目标目录。"},
      {codex_text::kTempNotCreatable, "CODEX_WRITE_FAILED: 无法创建临时配置文件。"},
      {codex_text::kTempNotWritable, "CODEX_WRITE_FAILED: 无法写入临时配置文件。"},
      {codex_text::kTempVerifyFailed, "CODEX_WRITE_FAILED: 临时配置文件写后校验失败。"},
      {codex_text::kPrepareReplaceFailed, "CODEX_WRITE_FAILED: 无法准备替换现有配置。"},
      {codex_text::kReplaceFailedPrefix, "CODEX_WRITE_FAILED: 无法替换配置文件："},
      {codex_text::kFileNotRemovable, "CODEX_PERMISSION_DENIED: 无法移除配置文件。"},
      {codex_text::kFileUnreadable, "CODEX_PERMISSION_DENIED: 无法读取 Codex 配置文件。"},
      {codex_text::kDbNotOpenable, "CODEX_STATE_DB_INVALID: 无法打开 state_5.sqlite。"},
      {codex_text::kDbTableCheckFailed, "CODEX_STATE_DB_INVALID: 无法检查 threads 表。"},
      {codex_text::kDbTableMissing, "CODEX_STATE_DB_INVALID: state_5.sqlite 缺少 threads 表。"},
      {codex_text::kDbColumnCheckFailed, "CODEX_STATE_DB_INVALID: 无法检查 model_provider 列。"},
      {codex_text::kDbColumnMissing, "CODEX_STATE_DB_INVALID: threads 表缺少 model_provider 列。"},
      {codex_text::kDbRowsUnreadable, "CODEX_STATE_DB_INVALID: 无法读取历史任务。"},
      {codex_text::kDbRowsUnparsable, "CODEX_STATE_DB_INVALID: 历史任务数据无法解析。"},
      {codex_text::kDbBusy, "CODEX_STATE_DB_BUSY: Codex 历史任务数据库正在使用。"},
      {codex_text::kDbMoveFailed, "CODEX_STATE_DB_INVALID: 无法更新历史任务 Provider。"},
      {codex_text::kDbMoveCommitFailed, "CODEX_STATE_DB_INVALID: 无法提交历史任务更新。"},
      {codex_text::kDbRestoreFailed, "CODEX_STATE_DB_INVALID: 无法恢复历史任务 Provider。"},
      {codex_text::kDbRestoreCommitFailed, "CODEX_STATE_DB_INVALID: 无法提交历史任务恢复。"},
      {codex_text::kManifestUnreadable, "CODEX_BACKUP_INVALID: 无法读取官方配置备份清单。"},
      {codex_text::kManifestDamaged, "CODEX_BACKUP_INVALID: 官方配置备份清单已损坏。"},
      {codex_text::kBackupMismatch, "CODEX_BACKUP_INVALID: 官方配置备份与当前 Codex 目录不匹配。"},
      {codex_text::kBackupCopyMissing, "CODEX_BACKUP_INVALID: 官方配置备份文件缺失。"},
      {codex_text::kBackupDigestMismatch, "CODEX_BACKUP_INVALID: 官方配置备份摘要不匹配。"},
      {codex_text::kBackupDirNotCreatable, "CODEX_BACKUP_INVALID: 无法创建官方配置备份目录。"},
      {codex_text::kBackupUnverified, "CODEX_BACKUP_INVALID: 官方配置备份创建后校验失败。"},
      {codex_text::kBackupNotFound, "CODEX_BACKUP_NOT_FOUND: 没有可用的官方配置基线。"},
      {codex_text::kStateReadFailed, "CODEX_STATE_READ_FAILED: 无法读取 Codex 配置状态。"},
      {codex_text::kOperationLockInvalid,
       "CODEX_OPERATION_LOCK_INVALID: 应用数据目录中的 codex-operation.lock 不是普通文件，请删除它后重试。"},
      {codex_text::kOperationRecordInvalid,
       "CODEX_OPERATION_RECORD_INVALID: 应用数据目录中的 codex-operation-record 是非空目录，请删除它后重试。"},
      {codex_text::kActiveAccountInvalid,
       "CODEX_ACTIVE_ACCOUNT_INVALID: 应用数据目录中的 codex-active-account 不是普通文件，重新应用或恢复官方配置时会移除它。"},
      {codex_text::kActiveAccountFolder,
       "CODEX_ACTIVE_ACCOUNT_INVALID: 应用数据目录中的 codex-active-account 是目录，请删除它后重试。"},
      {codex_text::kBackupEntryInvalid,
       "CODEX_BACKUP_ENTRY_INVALID: 官方配置备份目录或其中的文件不是普通目录或文件（如符号链接），请检查应用数据目录中的 codex-official-backup。"},
  };
  // EXPECT rather than ASSERT, so one run reports every text that differs, not just the first.
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(CodexErrors, CompositeTextsKeepTheirHeadsAndJoiners) {
  // Both inner texts keep their own codes behind a single CODEX_ROLLBACK_FAILED head, joined by a
  // full-width semicolon and a fixed phrase ending in a full-width colon; the fault walk looks for
  // exactly this joiner.
  EXPECT_EQ(codex_text::rollback_failed("CODEX_STATE_DB_BUSY: Codex 历史任务数据库正在使用。",
                                        "CODEX_PERMISSION_DENIED: 无法移除配置文件。"),
            "CODEX_ROLLBACK_FAILED: CODEX_STATE_DB_BUSY: Codex 历史任务数据库正在使用。；回滚失败："
            "CODEX_PERMISSION_DENIED: 无法移除配置文件。");
  // A single code head, then the parts joined by full-width semicolons with no spaces between
  // them.
  EXPECT_EQ(codex_text::config_invalid({"a", "b", "c"}), "CODEX_CONFIG_INVALID: a；b；c");
  // One part gets no joiner at all.
  EXPECT_EQ(codex_text::config_invalid({"only"}), "CODEX_CONFIG_INVALID: only");
  // The system's message for the errno is followed by its number in parentheses; EISDIR is 21 on
  // the platform these tests expect.
  EXPECT_EQ(codex_text::replace_failed(EISDIR), "CODEX_WRITE_FAILED: 无法替换配置文件：Is a directory (os error 21)");
}

}  // namespace
}  // namespace velloran
