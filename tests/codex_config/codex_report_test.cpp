// The JSON form of the Codex configuration report.
#include "codex_config/codex_report.h"

#include <gtest/gtest.h>

namespace velloran {
namespace {

// An empty report fixes the key order and shows that unset optional fields are written as null,
// the counter as 0 and both lists as empty arrays, rather than being left out.
TEST(CodexConfigReport, FreshReportWritesEveryKeyInOrderWithNulls) {
  EXPECT_EQ(serialize_codex_config_report(CodexConfigReport{}),
            R"({"healthy":false,"configured":false,"currentAccountId":null,"provider":null,"model":null,)"
            R"("relayUrl":null,"backupAvailable":false,"repairedSessions":0,"restartRequired":false,)"
            R"("issues":[],"warnings":[]})");
}

// Each field is set to a value different from its default, so any field the serializer skipped or
// mixed up would change the expected text.
TEST(CodexConfigReport, FilledReportKeepsTextsAsTheyAre) {
  CodexConfigReport report;
  report.healthy = true;
  report.configured = true;
  report.current_account_id = "acc-1";
  report.provider = "vantiro";
  report.model = "gpt-6";
  report.relay_url = "https://relay.test/a\"b/v1";
  report.backup_available = true;
  // This is the largest 64-bit unsigned value, and it must come out as its exact digits, so the
  // count cannot pass through a double or a signed type.
  report.repaired_sessions = 18446744073709551615ULL;
  report.restart_required = true;
  // Non-ASCII text is expected unescaped in the output, while the quote in the relay URL above is
  // expected as \".
  report.issues = {"Codex 默认模型不正确。", "x"};
  report.warnings = {"API Key 模式仍包含 OAuth 材料。"};
  EXPECT_EQ(serialize_codex_config_report(report),
            R"({"healthy":true,"configured":true,"currentAccountId":"acc-1","provider":"vantiro",)"
            R"("model":"gpt-6","relayUrl":"https://relay.test/a\"b/v1","backupAvailable":true,)"
            R"("repairedSessions":18446744073709551615,"restartRequired":true,)"
            R"("issues":["Codex 默认模型不正确。","x"],"warnings":["API Key 模式仍包含 OAuth 材料。"]})");
}

}  // namespace
}  // namespace velloran
