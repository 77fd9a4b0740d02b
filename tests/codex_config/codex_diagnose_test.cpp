// Diagnosis: what differs from an apply is reported as issues; failing is
// kept for when the diagnosis cannot look at all.
#include "codex_config/codex_diagnose.h"

#include <gtest/gtest.h>

#include "codex_config/active_account.h"
#include "codex_config/codex_errors.h"
#include "codex_config/support/codex_sessions.h"
#include "codex_config/support/codex_world.h"

namespace velloran {
namespace {

using testing::CodexSessions;
using testing::CodexWorld;
using testing::put_file;

// The relay URL given with an account; it equals the base_url in kProviderTable, so an applied
// configuration and an account agree on it.
const std::string kRelayUrl = "https://relay.test/api/v1";
const std::string kKey = "sk-relay";
// auth.json as an apply writes it: one key holding kKey, indented, with a closing newline. The
// cases below show that only the value under OPENAI_API_KEY is compared, since extra keys other
// than sign-in material pass.
const std::string kAuthOk = "{\n  \"OPENAI_API_KEY\": \"sk-relay\"\n}\n";
// Each field of this table has its own issue when it differs: base_url gives kUrlIssue, wire_api
// gives kWireIssue and requires_openai_auth gives kAuthIssue.
const std::string kProviderTable =
    "[model_providers.vantiro]\nname = \"vantiro\"\nbase_url = \"https://relay.test/api/v1\"\n"
    "wire_api = \"responses\"\nrequires_openai_auth = true\n";
// Names vantiro as the provider and gpt-6 as the model; "everything wrong" drops the model line
// and so gets kModelIssue.
const std::string kConfigOk = "model_provider = \"vantiro\"\nmodel = \"gpt-6\"\n\n" + kProviderTable;

// Issue and warning texts are compared as whole vectors, so both the exact wording and the order
// in which the diagnosis reports them count.
const std::string kApiKeyIssue = "Codex API Key 与当前账号不一致。";
const std::string kModelIssue = "Codex 默认模型不正确。";
const std::string kUrlIssue = "Codex 模型转发地址不正确。";
const std::string kWireIssue = "Codex Provider wire_api 不正确。";
const std::string kAuthIssue = "Codex Provider 认证设置不正确。";
// A warning alone leaves the report healthy: every case expecting this warning also expects
// healthy to be true.
const std::string kOAuthWarning = "API Key 模式仍包含 OAuth 材料。";

struct StateCase {
  const char* name;
  // std::nullopt means the file is not written at all, which differs from an empty or unparsable
  // file.
  std::optional<std::string> config;
  std::optional<std::string> auth;
  bool with_account;  // the API key and relay URL are given
  // Not simply "no issues": a configured home with auth.json absent or unparsable is unhealthy
  // while issues stay empty.
  bool healthy;
  // True whenever model_provider names vantiro, even with no provider table; another provider such
  // as openai leaves it false.
  bool configured;
  // Read from the vantiro table's base_url even when it is wrong, as in "everything wrong";
  // nullopt when no table is found, including when the table is written inline.
  std::optional<std::string> relay_url;
  std::vector<std::string> issues;
  std::vector<std::string> warnings;
};

TEST(DiagnoseCodexState, ComparesTheFilesWithWhatApplyWrites) {
  // Differs in every checked field; requires_openai_auth is the string "true" rather than a
  // boolean, and that alone is enough for kAuthIssue.
  const std::string other_table = "[model_providers.vantiro]\nbase_url = \"https://other.test/v1\"\n"
                                  "wire_api = \"chat\"\nrequires_openai_auth = \"true\"\n";
  // Without an account there is no key or URL to compare, so "untouched" is healthy and "vantiro
  // without table, no account" lacks kUrlIssue; with an account, a missing auth.json or a
  // byte-order mark, blanks, a non-string or an array all count as a key mismatch, not as a
  // failure.
  const StateCase cases[] = {
      {"untouched", std::nullopt, std::nullopt, false, true, false, std::nullopt, {}, {}},
      {"untouched with an account", std::nullopt, std::nullopt, true, false, false, std::nullopt, {kApiKeyIssue}, {}},
      {"applied", kConfigOk, kAuthOk, true, true, true, kRelayUrl, {}, {}},
      {"applied, no account", kConfigOk, kAuthOk, false, true, true, kRelayUrl, {}, {}},
      {"configured without auth.json and account", kConfigOk, std::nullopt, false, false, true, kRelayUrl, {}, {}},
      {"configured with unparsable auth.json", kConfigOk, "{", false, false, true, kRelayUrl, {}, {}},
      {"auth.json with a byte-order mark", kConfigOk, "\xEF\xBB\xBF" + kAuthOk, true, false, true, kRelayUrl,
       {kApiKeyIssue}, {}},
      {"other key", kConfigOk, "{\"OPENAI_API_KEY\":\"sk-other\"}", true, false, true, kRelayUrl,
       {kApiKeyIssue}, {}},
      {"key not a string", kConfigOk, "{\"OPENAI_API_KEY\":5}", true, false, true, kRelayUrl, {kApiKeyIssue}, {}},
      {"auth.json an array", kConfigOk, "[\"sk-relay\"]", true, false, true, kRelayUrl, {kApiKeyIssue}, {}},
      {"key differs only by blanks", kConfigOk, "{\"OPENAI_API_KEY\":\" sk-relay\"}", true, false, true,
       kRelayUrl, {kApiKeyIssue}, {}},
      {"vantiro named without its table", "model_provider = \"vantiro\"\nmodel = \"gpt-6\"\n", kAuthOk, true,
       false, true, std::nullopt, {kUrlIssue, kWireIssue, kAuthIssue}, {}},
      {"vantiro without table, no account", "model_provider = \"vantiro\"\nmodel = \"gpt-6\"\n", kAuthOk, false,
       false, true, std::nullopt, {kWireIssue, kAuthIssue}, {}},
      {"everything wrong", "model_provider = \"vantiro\"\n" + other_table, kAuthOk, true, false, true,
       "https://other.test/v1", {kModelIssue, kUrlIssue, kWireIssue, kAuthIssue}, {}},
      {"inline model_providers",
       "model_provider = \"vantiro\"\nmodel = \"gpt-6\"\nmodel_providers = { vantiro = { base_url = "
       "\"https://relay.test/api/v1\", wire_api = \"responses\", requires_openai_auth = true } }\n",
       kAuthOk, true, false, true, std::nullopt, {kUrlIssue, kWireIssue, kAuthIssue}, {}},
      {"dotted vantiro keys count as a table",
       "model_provider = \"vantiro\"\nmodel = \"gpt-6\"\n[model_providers]\nvantiro.base_url = "
       "\"https://relay.test/api/v1\"\nvantiro.wire_api = \"responses\"\nvantiro.requires_openai_auth = true\n",
       kAuthOk, true, true, true, kRelayUrl, {}, {}},
      {"other provider configured", "model_provider = \"openai\"\nmodel = \"o3\"\n", kAuthOk, true, true, false,
       std::nullopt, {}, {}},
      {"sign-in material, null included", kConfigOk,
       "{\"OPENAI_API_KEY\":\"sk-relay\",\"tokens\":null}", true, true, true, kRelayUrl, {}, {kOAuthWarning}},
      {"several sign-in keys warn once", kConfigOk,
       "{\"OPENAI_API_KEY\":\"sk-relay\",\"access_token\":\"a\",\"refresh_token\":\"r\","
       "\"experimental_bearer_token\":\"b\"}",
       true, true, true, kRelayUrl, {}, {kOAuthWarning}},
      {"base URL is not sign-in material", kConfigOk,
       "{\"OPENAI_API_KEY\":\"sk-relay\",\"OPENAI_BASE_URL\":\"x\"}", true, true, true, kRelayUrl, {}, {}},
      {"sign-in material while not configured", "model_provider = \"openai\"\n", "{\"tokens\":{}}", false, true,
       false, std::nullopt, {}, {}},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world for each case, so files written for one case never reach the next.
    CodexWorld world;
    if (c.config) put_file(world.home + "/config.toml", *c.config);
    if (c.auth) put_file(world.home + "/auth.json", *c.auth);
    // Key and URL are given together or not at all, mirroring an account that either exists or
    // does not.
    std::optional<std::string> key = c.with_account ? std::optional(kKey) : std::nullopt;
    std::optional<std::string> url = c.with_account ? std::optional(kRelayUrl) : std::nullopt;
    // This form takes the key and URL directly, so no session or active-account file is involved.
    Result<CodexConfigReport> report = diagnose_codex_state(world.app(), world.paths(), key, url);
    // Every case succeeds: odd or broken files show up as issues or as an unhealthy report, never
    // as an error.
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(report->healthy, c.healthy);
    EXPECT_EQ(report->configured, c.configured);
    EXPECT_EQ(report->relay_url, c.relay_url);
    EXPECT_EQ(report->issues, c.issues);
    EXPECT_EQ(report->warnings, c.warnings);
    // A diagnosis only reads, so nothing is repaired, nothing needs a restart and no backup is
    // made.
    EXPECT_EQ(report->repaired_sessions, 0u);
    EXPECT_FALSE(report->restart_required);
    EXPECT_FALSE(report->backup_available);
  }
}

TEST(ReadActiveAccount, TrimsAndTreatsBlankAsNone) {
  struct Case {
    std::optional<std::string> bytes;
    std::optional<std::string> account;
  };
  // Blank means empty or only whitespace, including U+3000 and U+00A0; outer whitespace is trimmed
  // while the inner space in "a b" is kept.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t\n\u3000", std::nullopt},
      {"acc-1", "acc-1"},
      {"\u00a0 acc-1 \r\n", "acc-1"},
      {"a b", "a b"},
  };
  for (const Case& c : cases) {
    CodexWorld world;
    // An absent case writes no file, which reads as no account rather than as an error.
    if (c.bytes) put_file(world.app_data + "/codex-active-account", *c.bytes);
    Result<std::optional<std::string>> account = read_active_account(world.app());
    ASSERT_TRUE(account.ok()) << account.error();
    EXPECT_EQ(*account, c.account) << c.bytes.value_or("(absent)");
  }
}

TEST(ReadActiveAccount, UnreadableFileIsAFailureNotNone) {
  // Neither byte string is valid UTF-8; the read fails with kStateReadFailed instead of quietly
  // reporting no account.
  for (const std::string& bytes : {std::string("acc\xFF"), std::string("\xC0\xAF")}) {
    CodexWorld world;
    put_file(world.app_data + "/codex-active-account", bytes);
    Result<std::optional<std::string>> account = read_active_account(world.app());
    ASSERT_FALSE(account.ok());
    EXPECT_EQ(account.error(), codex_text::kStateReadFailed);
  }
  CodexWorld world;
  // Writing a file inside the path makes codex-active-account a folder, which gets its own text
  // rather than kStateReadFailed.
  put_file(world.app_data + "/codex-active-account/inside", "a folder");
  EXPECT_EQ(read_active_account(world.app()).error(), codex_text::kActiveAccountFolder);
}

TEST(DiagnoseCodexConfig, ChoosesTheRequestedAccountElseTheAppliedOne) {
  CodexWorld world;
  CodexSessions sessions;
  sessions.put("acc-1", "https://relay.test/api", kKey);
  // Both the key and the URL differ from what kConfigOk and kAuthOk hold.
  sessions.put("acc-2", "http://other.test", "sk-other");
  put_file(world.home + "/config.toml", kConfigOk);
  put_file(world.home + "/auth.json", kAuthOk);
  // The applied account, used when no account is requested.
  put_file(world.app_data + "/codex-active-account", "acc-1");

  // With no requested account the diagnosis compares against acc-1, the applied one, whose key and
  // derived URL match the files.
  Result<CodexConfigReport> applied = diagnose_codex_config(world.app(), sessions.store, std::nullopt);
  ASSERT_TRUE(applied.ok()) << applied.error();
  EXPECT_TRUE(applied->healthy);
  EXPECT_EQ(applied->current_account_id, "acc-1");

  // Another account: its key and URL differ, while the applied one is still named.
  Result<CodexConfigReport> other = diagnose_codex_config(world.app(), sessions.store, "acc-2");
  ASSERT_TRUE(other.ok()) << other.error();
  EXPECT_FALSE(other->healthy);
  EXPECT_TRUE(other->configured);
  // current_account_id always reports the applied account, not the one being compared against.
  EXPECT_EQ(other->current_account_id, "acc-1");
  // The API key issue comes before the URL issue; the provider table still matches in wire_api and
  // auth, so those add nothing.
  EXPECT_EQ(other->issues, (std::vector<std::string>{kApiKeyIssue, kUrlIssue}));
}

TEST(DiagnoseCodexConfig, FailsOnlyWhenItCannotLook) {
  struct Case {
    const char* name;
    std::optional<std::string> account_id;
    // Alters the world before the diagnosis runs; most cases leave it untouched and fail on the
    // account id alone.
    std::function<void(CodexWorld&)> setup;
    std::string failure;
  };
  // An empty id is rejected rather than falling back to the active account; a session URL with no
  // scheme cannot yield a relay URL; a backup manifest that is not JSON also stops the diagnosis.
  const Case cases[] = {
      {"applied account without a session", std::nullopt,
       [](CodexWorld& w) { put_file(w.app_data + "/codex-active-account", "gone"); },
       std::string(kSessionNotFoundText)},
      {"empty account id is asked for, not skipped", std::string(""), [](CodexWorld&) {},
       std::string(kInvalidAccountIdText)},
      {"unknown account", std::string("nobody"), [](CodexWorld&) {}, std::string(kSessionNotFoundText)},
      {"active account not UTF-8", std::string("acc-1"),
       [](CodexWorld& w) { put_file(w.app_data + "/codex-active-account", "\xFE"); },
       std::string(codex_text::kStateReadFailed)},
      {"config.toml not TOML", std::string("acc-1"),
       [](CodexWorld& w) { put_file(w.home + "/config.toml", "model = "); },
       std::string(codex_text::kConfigNotToml)},
      {"base URL without scheme", std::string("bad-url"), [](CodexWorld&) {},
       std::string(codex_text::kRelayUrlUnderivable)},
      {"damaged backup", std::string("acc-1"),
       [](CodexWorld& w) { put_file(w.app_data + "/codex-official-backup/manifest.json", "{"); },
       std::string(codex_text::kManifestDamaged)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodexWorld world;
    CodexSessions sessions;
    sessions.put("acc-1", "https://relay.test/api", kKey);
    // Its base URL has no scheme, used by the "base URL without scheme" case.
    sessions.put("bad-url", "relay.test", kKey);
    c.setup(world);
    // Snapshot of every file under the world's folder, compared after the call.
    auto before = testing::tree_of(world.dir.path());
    Result<CodexConfigReport> report = diagnose_codex_config(world.app(), sessions.store, c.account_id);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error(), c.failure);
    // Even a failing diagnosis must leave the folder byte for byte as it was.
    EXPECT_EQ(testing::tree_of(world.dir.path()), before) << "a diagnosis changes nothing";
  }
}

TEST(DiagnoseCodexConfig, WithoutAnyAccountLoadsNoSession) {
  CodexWorld world;
  CodexSessions sessions;
  // No requested account and no active-account file, so there is nothing to look up.
  Result<CodexConfigReport> report = diagnose_codex_config(world.app(), sessions.store, std::nullopt);
  ASSERT_TRUE(report.ok()) << report.error();
  // The credential store is never read when no account is in play.
  EXPECT_EQ(sessions.credentials.reads, 0);
  // The report serializes with camelCase keys in a fixed order; absent optional fields appear as
  // null rather than being left out.
  EXPECT_EQ(serialize_codex_config_report(*report),
            R"({"healthy":true,"configured":false,"currentAccountId":null,"provider":null,"model":null,)"
            R"("relayUrl":null,"backupAvailable":false,"repairedSessions":0,"restartRequired":false,)"
            R"("issues":[],"warnings":[]})");
}

}  // namespace
}  // namespace velloran
