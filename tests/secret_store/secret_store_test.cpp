// The session store over a real gnome-keyring in a private D-Bus session
// (scripts/with-services.sh starts both), and over a bus without any Secret
// Service.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/secret/secret_service_store.h"
#include "relay/relay_constants.h"
#include "relay/session_store.h"

// Declared here so run_child can copy the current environment and the dbus-daemon spawn can pass
// it on unchanged.
extern char** environ;

namespace velloran {
namespace {

using namespace std::chrono_literals;

// Environment variable that marks a run as the child started by run_child. The child test skips
// itself without it, and run_child strips any inherited copy before adding its own "=1".
constexpr const char* kChildMode = "VELLORAN_SECRET_STORE_CHILD";

// A session with every optional field set. Tests start from it and change single fields, so a
// mismatch after a load points at the changed field.
CustomerSession sample() {
  return {"https://relay.test/", "access-1", "refresh-1", "sk-key", 3600, "2030-01-01T00:00:00Z"};
}

// A fresh account id per call, so tests never see each other's items.
std::string fresh_account_id() {
  // The counter keeps ids distinct within one process, and the process id and low clock digits
  // keep them apart across runs sharing one keyring. The result, e.g. "t4242-1-12345", uses only
  // letters, digits and dashes, which session_entry accepts.
  static int counter = 0;
  return "t" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 100000);
}

class KeyringTest : public ::testing::Test {
 protected:
  // Skips when VELLORAN_KEYRING_HOME is unset, because these cases need the real keyring.
  // Otherwise it builds the entry for a fresh account, so a test can save through sessions and
  // inspect the raw item through keyring.
  void SetUp() override {
    if (!std::getenv("VELLORAN_KEYRING_HOME")) {
      GTEST_SKIP() << "needs the private keyring of scripts/with-services.sh";
    }
    account = fresh_account_id();
    auto made = sessions.session_entry(account);
    ASSERT_TRUE(made.ok()) << made.error();
    entry = *made;
  }
  void TearDown() override {
    // account stays empty when SetUp skipped before assigning it, so removal runs only for an
    // entry that was built. The outcome is ignored because the test may already have deleted the
    // item.
    if (!account.empty()) (void)keyring.remove(entry);
  }

  SecretServiceStore keyring;
  // Declared after keyring so that members, which initialize in declaration order, hand
  // SessionStore an already constructed store.
  SessionStore sessions{keyring};
  std::string account;
  CredentialEntry entry;
};

// Walks one item through four states: absent, first save, an overwrite with the optional fields
// cleared, and deletion. A second delete finds nothing and reports kSessionDeleteFailedText rather
// than success.
TEST_F(KeyringTest, SavesLoadsOverwritesAndDeletes) {
  EXPECT_EQ(sessions.load_customer_session(account).error(), kSessionNotFoundText);
  EXPECT_FALSE(*sessions.has_readable_secret(entry));

  CustomerSession first = sample();
  // Non-ASCII text makes the byte comparison below show that the item holds the UTF-16LE encoding
  // of the compact text.
  first.api_key = "sk-\u5bc6\u94a5";
  ASSERT_TRUE(sessions.save_customer_session(account, first).ok());
  EXPECT_EQ(*sessions.load_customer_session(account), first);
  CredentialSecret stored = keyring.read(entry);
  ASSERT_EQ(stored.outcome, CredentialOutcome::kOk);
  EXPECT_EQ(stored.bytes, *encode_utf16le(*write_customer_session(first)));

  CustomerSession second = sample();
  second.access_token = "access-2";
  second.refresh_token.reset();
  second.expires_in.reset();
  ASSERT_TRUE(sessions.save_customer_session(account, second).ok());
  EXPECT_EQ(*sessions.load_customer_session(account), second);

  EXPECT_TRUE(*sessions.has_readable_secret(entry));
  EXPECT_TRUE(sessions.delete_session_credential(entry).ok());
  EXPECT_EQ(sessions.load_customer_session(account).error(), kSessionNotFoundText);
  // The item is already gone, so this delete is an error, not a no-op.
  EXPECT_EQ(sessions.delete_session_credential(entry).error(), kSessionDeleteFailedText);
}

// Two saves under one account plus one under another must leave two separate items. Deleting the
// other account leaves this one loadable. Removing this entry succeeds once and then reports
// kNotFound, so the repeated save replaced the item instead of adding a second one.
TEST_F(KeyringTest, KeepsOneItemPerAccountNamedByItsEntry) {
  ASSERT_TRUE(sessions.save_customer_session(account, sample()).ok());
  ASSERT_TRUE(sessions.save_customer_session(account, sample()).ok());
  std::string other = fresh_account_id();
  CustomerSession other_session = sample();
  other_session.api_key = "sk-other";
  ASSERT_TRUE(sessions.save_customer_session(other, other_session).ok());
  EXPECT_EQ(sessions.load_customer_session(account)->api_key, "sk-key");
  EXPECT_EQ(sessions.load_customer_session(other)->api_key, "sk-other");
  auto other_entry = *sessions.session_entry(other);
  EXPECT_TRUE(sessions.delete_session_credential(other_entry).ok());
  EXPECT_TRUE(sessions.load_customer_session(account).ok());
  EXPECT_EQ(keyring.remove(entry), CredentialOutcome::kOk);
  EXPECT_EQ(keyring.remove(entry), CredentialOutcome::kNotFound);
}

// A session whose stored text is `units` UTF-16 code units, emoji included.
CustomerSession session_of_units(size_t units) {
  CustomerSession session = sample();
  session.access_token = "";
  // Measures the text with an empty access token, then fills the gap. An odd gap gets one 'x', and
  // the rest gets emoji, each stored in UTF-16 as a surrogate pair of two units. If the
  // empty-token text took 100 units, a target of 1280 would give fill 1180: no 'x' and 590 emoji.
  size_t fill = units - encode_utf16le(*write_customer_session(session))->size() / 2;
  session.access_token = std::string(fill % 2, 'x');
  for (size_t i = 0; i < fill / 2; ++i) session.access_token += "\U0001F511";
  return session;
}

// 1280 UTF-16 units are 2560 bytes. That size round-trips; one unit more is refused with
// kSessionSaveFailedText, and the earlier item is still loaded unchanged.
TEST_F(KeyringTest, TheSecretHoldsAtMost2560Bytes) {
  CustomerSession fits = session_of_units(1280);
  ASSERT_TRUE(sessions.save_customer_session(account, fits).ok());
  EXPECT_EQ(keyring.read(entry).bytes.size(), 2560u);
  EXPECT_EQ(*sessions.load_customer_session(account), fits);

  CustomerSession too_long = session_of_units(1281);
  EXPECT_EQ(sessions.save_customer_session(account, too_long).error(), kSessionSaveFailedText);
  EXPECT_EQ(*sessions.load_customer_session(account), fits);
}

// Writes raw bytes straight into the item. Bytes that decode as UTF-16 but are no valid session
// load as corrupt yet still count as a readable secret. Bytes that cannot be decoded (odd length,
// a lone surrogate) load as not found and are not readable.
TEST_F(KeyringTest, AnUnreadableOrCorruptSecretIsReportedAsSuch) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string_view expected;
    bool readable;
  } cases[] = {
      {"not a session", *encode_utf16le("{\"base_url\":1}"), kSessionCorruptText, true},
      {"repeated key", *encode_utf16le(R"({"base_url":"u","access_token":"a","api_key":"k","api_key":"k"})"),
       kSessionCorruptText, true},
      {"empty", "", kSessionCorruptText, true},
      {"odd length", *encode_utf16le("{}") + "x", kSessionNotFoundText, false},
      {"lone surrogate", std::string("\x00\xD8\x41\x00", 4), kSessionNotFoundText, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same item, so no case depends on the one before.
    ASSERT_EQ(keyring.write(entry, c.bytes), CredentialOutcome::kOk);
    EXPECT_EQ(sessions.load_customer_session(account).error(), c.expected);
    EXPECT_EQ(*sessions.has_readable_secret(entry), c.readable);
  }
}

// A base URL on RETIRED_RELAY_HOST loads as https on DEFAULT_RELAY_HOST with path "/relay",
// dropping the port and the trailing slash. The keyring item is rewritten to exactly the encoding
// of the moved session.
TEST_F(KeyringTest, TheHostMoveIsWrittenBack) {
  CustomerSession session = sample();
  session.base_url = "http://" + std::string(RETIRED_RELAY_HOST) + ":8080/relay/";
  ASSERT_TRUE(sessions.save_customer_session(account, session).ok());
  auto loaded = sessions.load_customer_session(account);
  ASSERT_TRUE(loaded.ok());
  const std::string moved = "https://" + std::string(DEFAULT_RELAY_HOST) + "/relay";
  EXPECT_EQ(loaded->base_url, moved);
  session.base_url = moved;
  EXPECT_EQ(keyring.read(entry).bytes, *encode_utf16le(*write_customer_session(session)));
}

// --- A store that cannot be reached -----------------------------------------
// GLib keeps one connection to the session bus per process, so these cases
// run in a child process of this program with another bus address.

int run_child(const std::string& bus_address) {
  // Copies the environment without any bus address or child marker, then appends the given address
  // and the marker. It re-runs this same executable, found through /proc/self/exe, filtered to the
  // UnreachableStoreChild cases. Returns the child's exit status (0 when its tests passed), or -1
  // when spawning fails or the child did not exit normally.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string_view item(*e);
    // rfind(prefix, 0) == 0 is a starts-with test. Dropping both variables before appending new
    // values leaves each of them exactly once in the child's environment.
    if (item.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 || item.rfind(kChildMode, 0) == 0) continue;
    env_text.emplace_back(item);
  }
  env_text.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address);
  env_text.push_back(std::string(kChildMode) + "=1");
  std::vector<char*> envp;
  // envp points into env_text's strings, so env_text must stay unchanged until posix_spawn
  // returns. data() supplies the non-const char* that the spawn signature takes.
  for (auto& item : env_text) envp.push_back(item.data());
  envp.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=UnreachableStoreChild.*";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In the child, every call that needs the store reports kStoreUnreachableText. The exception is
// "bad id", which still gets kInvalidAccountIdText, so the id check runs before the store is
// contacted.
TEST(UnreachableStoreChild, EveryOperationSaysTheStoreIsUnreachable) {
  if (!std::getenv(kChildMode)) GTEST_SKIP() << "runs in a child process of UnreachableStore tests";
  SecretServiceStore keyring;
  SessionStore sessions(keyring);
  EXPECT_EQ(sessions.session_entry("acct-1").error(), kStoreUnreachableText);
  EXPECT_EQ(sessions.load_customer_session("acct-1").error(), kStoreUnreachableText);
  EXPECT_EQ(sessions.save_customer_session("acct-1", sample()).error(), kStoreUnreachableText);
  EXPECT_EQ(sessions.session_entry("bad id").error(), kInvalidAccountIdText);
  // Built by hand, because session_entry cannot produce an entry while the store is unreachable.
  CredentialEntry entry{std::string(APPLICATION_ID), "customer-session:acct-1"};
  EXPECT_EQ(keyring.read(entry).outcome, CredentialOutcome::kUnreachable);
  EXPECT_EQ(sessions.has_readable_secret(entry).error(), kStoreUnreachableText);
  EXPECT_EQ(sessions.delete_session_credential(entry).error(), kStoreUnreachableText);
}

TEST(UnreachableStore, WithoutASessionBus) {
  // No socket exists at this path, so connecting to the session bus itself fails.
  EXPECT_EQ(run_child("unix:path=/nonexistent/velloran-test-bus"), 0);
}

TEST(UnreachableStore, WithABusButNoSecretService) {
  // mkdtemp replaces the XXXXXX in place, giving a private directory for the socket and the config
  // file.
  char dir_template[] = "/tmp/velloran-bus-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string socket = dir + "/bus";
  // A bare session bus: no service folders, so nothing can be started on it.
  std::ofstream(dir + "/bus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:path="
      << socket
      << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
         "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  std::string config = "--config-file=" + dir + "/bus.conf";
  char daemon_path[] = "/usr/bin/dbus-daemon";
  char nofork[] = "--nofork";
  char nopidfile[] = "--nopidfile";
  char* argv[] = {daemon_path, config.data(), nofork, nopidfile, nullptr};
  pid_t daemon;
  // --nofork keeps the spawned pid as the daemon itself, so the SIGTERM and waitpid below stop and
  // reap it. No pid file is left behind.
  ASSERT_EQ(posix_spawn(&daemon, daemon_path, nullptr, nullptr, argv, environ), 0);
  // Polls up to 200 times at 10 ms, about two seconds, for the daemon to create its socket before
  // the child connects.
  for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(std::filesystem::exists(socket));
  // The bus answers here but nothing provides the Secret Service on it, and the child must still
  // see every operation as unreachable.
  EXPECT_EQ(run_child("unix:path=" + socket), 0);
  kill(daemon, SIGTERM);
  waitpid(daemon, nullptr, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velloran
