// delete_customer_session: the Codex restore for the applied account (with
// the real Codex operations over a temporary Codex home), the sign-out at the
// test relay and the deletion of the credential.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "codex_config/active_account.h"
#include "codex_config/codex_apply.h"
#include "codex_config/codex_errors.h"
#include "codex_config/codex_restore.h"
#include "customer/api_key_commands.h"
#include "customer/delete_customer_session.h"
#include "customer/support/session_commands_fixture.h"

namespace velloran {
namespace {

using test_relay::ScriptedResponse;

// Tests that deleting a customer session first puts Codex back on its official files when the
// deleted account is the applied one. It then signs the session out at the test relay with its
// refresh token and only then removes the stored credential. The fixture builds a temporary Codex
// home holding an official config.toml and auth.json and points CODEX_HOME and HOME at it through
// a map-backed environment. It wraps the real deletion services so that reads of the active
// account and restores are counted. A failed restore or an unreadable active-account record must
// stop the deletion before any sign-out and keep the credential.
constexpr const char* kLogout = "api/v1/auth/logout";
// The official Codex files written in SetUp; tests compare byte for byte against them to tell
// whether a restore brought the official state back.
constexpr const char* kOfficialConfig = "model = \"o3\"\n";
constexpr const char* kOfficialAuth = R"({"OPENAI_API_KEY":"sk-official"})";

// Environment backed by a plain map, so tests set CODEX_HOME and HOME without touching the process
// environment; a name not in the map reads as nullopt.
class MapEnvironment : public Environment {
 public:
  std::map<std::string, std::string> values;
  std::optional<std::string> get(const std::string& name) const override {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
};

// Reads the whole file in binary mode, so comparisons see the exact bytes, newlines included.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class DeleteCustomerSession : public SessionCommandsTest {
 protected:
  void SetUp() override {
    SessionCommandsTest::SetUp();
    // Stops here when the base fixture skipped or failed, so no Codex home is built over a folder
    // that may not exist.
    if (IsSkipped() || HasFatalFailure()) return;
    codex_home = folder / "codex";
    // app_data is the folder where the CodexApp keeps its own state; later tests reach into its
    // codex-active-account file and codex-official-backup folder.
    app_data = folder / "data" / "com.vantiro.customer";
    std::filesystem::create_directories(codex_home);
    std::filesystem::create_directories(app_data);
    std::ofstream(codex_home / "config.toml") << kOfficialConfig;
    std::ofstream(codex_home / "auth.json") << kOfficialAuth;
    env.values["CODEX_HOME"] = codex_home.string();
    env.values["HOME"] = folder.string();
  }

  CodexApp app() {
    // A CodexApp over the real file system and clock whose data-folder provider always returns
    // app_data.
    return CodexApp{env, real_file_system(), system_clock(),
                    [data = app_data.string()]() -> std::optional<std::string> { return data; }};
  }

  // The program's own services over the Codex operations, each call counted.
  SessionDeletionServices deletion() {
    // Stored in a member so the CodexApp handed to codex_session_deletion lives past this call.
    codex = std::make_unique<CodexApp>(app());
    SessionDeletionServices services = codex_session_deletion(
        sessions, *codex, [path = root_path] { return build_test_client(path, kSignOutTimeout); });
    // Each wrapper captures the original service by value, bumps its counter and then delegates,
    // so behaviour is unchanged and only the number of calls is recorded.
    services.read_active_account = [this, read = services.read_active_account] {
      ++active_reads;
      return read();
    };
    services.restore_official_config = [this, restore = services.restore_official_config] {
      ++restores;
      return restore();
    };
    return services;
  }

  // Builds fresh services on every call, so each deletion gets its own CodexApp and sign-out
  // client.
  Status remove(std::string_view account_id) { return delete_customer_session(deletion(), {std::string(account_id)}); }

  // Runs the real apply for the account and requires config.toml to differ from the official one
  // afterwards, so the test starts from a genuinely applied state.
  void apply(std::string_view account_id) {
    auto report = apply_codex_config(app(), sessions, account_id);
    ASSERT_TRUE(report.ok()) << report.error();
    ASSERT_NE(read_text(codex_home / "config.toml"), kOfficialConfig);
  }

  bool credential_present(std::string_view account_id) {
    auto entry = sessions.session_entry(account_id);
    // False both when the account's session entry cannot be resolved and when the store has no
    // secret under its target name.
    return entry.ok() && credentials.get(entry->target_name()).has_value();
  }

  std::filesystem::path codex_home;
  std::filesystem::path app_data;
  MapEnvironment env;
  std::unique_ptr<CodexApp> codex;
  // Counters bumped by the wrappers in deletion(); tests that compare them rely on these starting
  // values, and the table test resets active_reads per case.
  int active_reads = 0;
  int restores = 0;
};

TEST_F(DeleteCustomerSession, AppliedAccountIsRestoredBeforeItsSessionIsSignedOut) {
  store_session(kAccount, relay_session());
  apply(kAccount);
  bool restored_before_sign_out = false;
  // The handler looks at config.toml at the moment the logout arrives, which proves the restore
  // ran before the sign-out rather than merely at some point.
  relay->handle("POST", kLogout, [&](const test_relay::RecordedRequest& request) {
    restored_before_sign_out = read_text(codex_home / "config.toml") == kOfficialConfig;
    return relay->model().answer(request);
  });

  Status deleted = remove(kAccount);
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_TRUE(restored_before_sign_out);
  EXPECT_EQ(read_text(codex_home / "config.toml"), kOfficialConfig);
  EXPECT_EQ(read_text(codex_home / "auth.json"), kOfficialAuth);
  EXPECT_FALSE(std::filesystem::exists(app_data / "codex-active-account"));
  EXPECT_FALSE(credential_present(kAccount));

  auto requests = relay->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].endpoint, kLogout);
  // The logout carries no bearer token, only the refresh token in a JSON body.
  EXPECT_FALSE(requests[0].header("Authorization"));
  EXPECT_EQ(requests[0].header("Content-Type").value_or(""), "application/json");
  EXPECT_EQ(requests[0].body, R"({"refresh_token":"refresh-1"})");
}

TEST_F(DeleteCustomerSession, FailedRestoreKeepsTheCredential) {
  store_session(kAccount, relay_session());
  // Recorded as applied, but there is no official backup to go back to.
  std::ofstream(app_data / "codex-active-account") << kAccount << "\n";
  Status deleted = remove(kAccount);
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error(), codex_text::kBackupNotFound);
  EXPECT_TRUE(credential_present(kAccount));
  EXPECT_TRUE(relay->requests().empty());
}

TEST_F(DeleteCustomerSession, RestoreThatFailsOverABackupKeepsTheCredentialAndCodexItsKey) {
  // The applied account is being deleted, but its official backup no longer
  // checks out: Codex keeps the account's key, so the session must stay.
  store_session(kAccount, relay_session());
  apply(kAccount);
  std::string relay_config = read_text(codex_home / "config.toml");
  // Overwrites the backed-up official config, so the backup no longer matches the digest recorded
  // for it and the restore must refuse it.
  std::ofstream(app_data / "codex-official-backup" / "config.toml") << "model = 1\n";
  Status deleted = remove(kAccount);
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error(), codex_text::kBackupDigestMismatch);
  EXPECT_EQ(restores, 1);
  EXPECT_TRUE(credential_present(kAccount));
  EXPECT_TRUE(relay->requests().empty());
  // The restore is refused and changes nothing: Codex keeps the relay config and the
  // active-account record stays.
  EXPECT_EQ(read_text(codex_home / "config.toml"), relay_config);
  EXPECT_TRUE(std::filesystem::exists(app_data / "codex-active-account"));
}

TEST_F(DeleteCustomerSession, AppliedAccountWithoutACredentialIsStillRestored) {
  store_session(kAccount, relay_session());
  apply(kAccount);
  // The credential is gone before the deletion, yet the record still names this account as
  // applied, so the restore must still run; with no session there is nothing to sign out.
  remove_session(kAccount);
  Status deleted = remove(kAccount);
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_EQ(restores, 1);
  EXPECT_EQ(read_text(codex_home / "config.toml"), kOfficialConfig);
  EXPECT_TRUE(relay->requests().empty());
}

TEST_F(DeleteCustomerSession, OtherAccountsLeaveCodexUntouched) {
  store_session("acct-2", relay_session());
  apply("acct-2");
  std::string applied = read_text(codex_home / "config.toml");
  store_session(kAccount, relay_session());
  Status deleted = remove(kAccount);
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_EQ(restores, 0);
  EXPECT_EQ(read_text(codex_home / "config.toml"), applied);
  // Deleting an account that is not the applied one does not restore anything; the active-account
  // record still reads exactly "acct-2".
  EXPECT_EQ(read_text(app_data / "codex-active-account"), "acct-2");
  EXPECT_FALSE(credential_present(kAccount));
  EXPECT_TRUE(credential_present("acct-2"));
}

TEST_F(DeleteCustomerSession, UnreadableActiveAccountStopsEverything) {
  store_session(kAccount, relay_session());
  // Bytes that are not valid text make the active-account record unreadable; the deletion stops
  // with kStateReadFailed before the store or the relay is touched.
  std::ofstream(app_data / "codex-active-account") << "\xff\xfe";
  Status deleted = remove(kAccount);
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error(), codex_text::kStateReadFailed);
  EXPECT_TRUE(credential_present(kAccount));
  EXPECT_TRUE(relay->requests().empty());
}

TEST_F(DeleteCustomerSession, OutcomesOfTheStoreAndTheSignOut) {
  struct Case {
    const char* name;
    std::string account_id;
    std::function<void()> seed;
    std::optional<std::string> rejection;  // none: resolves null
    int sign_outs;
    bool credential_left;
  };
  CustomerSession no_refresh = relay_session();
  no_refresh.refresh_token = std::nullopt;
  CustomerSession empty_refresh = relay_session();
  empty_refresh.refresh_token = "";
  CustomerSession no_url = relay_session();
  no_url.base_url = "ftp://127.0.0.1/";
  // In each row, seed prepares the store and the relay, rejection is the expected error text,
  // sign_outs is the expected number of logout posts and credential_left tells whether a secret
  // must remain. For example, a relay 500 still ends in deletion, while a failed remove after the
  // sign-out keeps the secret.
  const Case cases[] = {
      {"invalid account id", "acct_1", [] {}, std::string(kInvalidAccountIdText), 0, false},
      {"store unreachable", kAccount,
       [&] { store_session(kAccount, relay_session()), credentials.connect_outcome = CredentialOutcome::kUnreachable; },
       std::string(kStoreUnreachableText), 0, true},
      {"store unreachable on read", kAccount,
       [&] { store_session(kAccount, relay_session()), credentials.read_outcome = CredentialOutcome::kUnreachable; },
       std::string(kStoreUnreachableText), 0, true},
      {"no credential", kAccount, [] {}, std::nullopt, 0, false},
      {"unreadable credential", kAccount,
       [&] { store_session(kAccount, relay_session()), credentials.read_outcome = CredentialOutcome::kFailed; },
       std::nullopt, 0, true},
      {"signed out and deleted", kAccount, [&] { store_session(kAccount, relay_session()); }, std::nullopt, 1, false},
      {"empty refresh token is still sent", kAccount, [&] { store_session(kAccount, empty_refresh); }, std::nullopt,
       1, false},
      {"no refresh token", kAccount, [&] { store_session(kAccount, no_refresh); }, std::nullopt, 0, false},
      {"no sign-out URL", kAccount, [&] { store_session(kAccount, no_url); }, std::nullopt, 0, false},
      {"not a session", kAccount, [&] { store_raw_secret(kAccount, "{\"base_url\":1}"); }, std::nullopt, 0, false},
      {"relay refuses the sign-out", kAccount,
       [&] {
         store_session(kAccount, relay_session());
         relay->script("POST", kLogout, ScriptedResponse::text(500, "<html>down</html>"));
       },
       std::nullopt, 1, false},
      {"deletion fails after the sign-out", kAccount,
       [&] { store_session(kAccount, relay_session()), credentials.remove_outcome = CredentialOutcome::kFailed; },
       std::string(kSessionDeleteFailedText), 1, true},
  };
  // All rows share one fixture, so the relay, the stored session, the injected store outcomes and
  // the read counter are cleared before each seed.
  for (const Case& c : cases) {
    relay->reset();
    remove_session(kAccount);
    credentials.connect_outcome.reset();
    credentials.read_outcome.reset();
    credentials.remove_outcome.reset();
    active_reads = 0;
    c.seed();
    Status deleted = remove(c.account_id);
    // Every row reads the active account exactly once, including the invalid account id and the
    // unreachable store.
    EXPECT_EQ(active_reads, 1) << c.name;
    if (c.rejection) {
      ASSERT_FALSE(deleted.ok()) << c.name;
      EXPECT_EQ(deleted.error(), *c.rejection) << c.name;
    } else {
      EXPECT_TRUE(deleted.ok()) << c.name << ": " << (deleted.ok() ? "" : deleted.error());
    }
    EXPECT_EQ(relay->count("POST", kLogout), c.sign_outs) << c.name;
    // Injected failures are cleared before the check, so credential_present sees what is really
    // stored rather than the scripted failure.
    credentials.connect_outcome.reset();
    credentials.read_outcome.reset();
    EXPECT_EQ(credential_present(c.account_id), c.credential_left) << c.name;
  }
  // No row has an applied account, so none of them may restore Codex.
  EXPECT_EQ(restores, 0);
}

TEST_F(DeleteCustomerSession, SecondCallFindsNothingToDelete) {
  store_session(kAccount, relay_session());
  ASSERT_TRUE(remove(kAccount).ok());
  int removes = credentials.removes;
  // A second deletion of the same account succeeds with no further remove and no second logout.
  EXPECT_TRUE(remove(kAccount).ok());
  EXPECT_EQ(credentials.removes, removes);
  EXPECT_EQ(relay->count("POST", kLogout), 1);
}

TEST_F(DeleteCustomerSession, SignOutThatDoesNotAnswerIsGivenUp) {
  store_session(kAccount, relay_session());
  std::mutex mutex;
  std::condition_variable released;
  bool deletion_done = false;
  std::atomic<bool> answered_before_done{false};
  // The handler holds its answer until the deletion has returned or 20 seconds pass, so a deletion
  // that waited for the answer would show up as a slow test and as answered_before_done.
  relay->handle("POST", kLogout, [&](const test_relay::RecordedRequest&) {
    std::unique_lock lock(mutex);
    // Holds the answer until the deletion has finished (or far past the limit).
    released.wait_for(lock, std::chrono::seconds(20), [&] { return deletion_done; });
    // True only when the wait ended on its own timeout before the deletion finished.
    answered_before_done = !deletion_done;
    return ScriptedResponse::json(200, Json{{"code", 0}});
  });
  Status deleted = remove(kAccount);
  {
    std::lock_guard lock(mutex);
    deletion_done = true;
  }
  released.notify_all();
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_FALSE(credential_present(kAccount));
  EXPECT_EQ(relay->count("POST", kLogout), 1);
  // Destroying the relay blocks until the held handler returns, so the flag read next is final.
  relay.reset();  // waits for the held answer
  EXPECT_FALSE(answered_before_done);
}

TEST_F(DeleteCustomerSession, ADeletionDuringARenewalStaysDeleted) {
  store_session(kAccount, relay_session());
  // With the access token revoked, get_customer_groups has to renew the session, which sends the
  // refresh request held below.
  relay->model().revoke_access_token();
  // The refresh is answered (and its tokens issued) at once, but its answer is
  // held until the deletion has finished.
  std::mutex mutex;
  std::condition_variable changed;
  bool refreshing = false;
  bool deletion_done = false;
  relay->handle("POST", "api/v1/auth/refresh", [&](const test_relay::RecordedRequest& request) {
    ScriptedResponse answer = relay->model().answer(request);
    std::unique_lock lock(mutex);
    refreshing = true;
    // Signals that the refresh has been answered by the model, then blocks until the deletion has
    // run.
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return deletion_done; });
    return answer;
  });

  std::string groups;
  std::thread call([&] { groups = get_customer_groups(services(), {kAccount}); });
  {
    std::unique_lock lock(mutex);
    // Waits for the renewal to be under way, so the deletion below lands between the issuing of
    // new tokens and their save.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return refreshing; }));
  }
  Status deleted = remove(kAccount);
  {
    std::lock_guard lock(mutex);
    deletion_done = true;
  }
  changed.notify_all();
  call.join();

  ASSERT_TRUE(deleted.ok()) << deleted.error();
  // The renewal's save finds the session deleted and fails, so the groups call reports
  // SESSION_SAVE_FAILED and the credential is not written back.
  EXPECT_EQ(groups, R"({"success":false,"status":0,"code":-1,"reason":"SESSION_SAVE_FAILED","items":null})");
  EXPECT_FALSE(credential_present(kAccount));
  // The groups endpoint is hit once: the call is not repeated after the failed save.
  EXPECT_EQ(relay->count("GET", "api/v1/customer/groups"), 1);
}

}  // namespace
}  // namespace velloran
