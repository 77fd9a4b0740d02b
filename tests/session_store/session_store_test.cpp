// The session store's rules over an in-memory credential store.
#include <gtest/gtest.h>

#include <functional>

#include "relay/memory_credential_store.h"
#include "relay/relay_constants.h"
#include "relay/session_store.h"
#include "net/unicode_trim.h"

namespace velloran {
namespace {

// Target name of account "acct-1": "customer-session:", the id, a dot and the application
// identifier. Tests read and plant raw items under it.
const std::string kTarget = "customer-session:acct-1.com.vantiro.customer";

CustomerSession sample() {
  return {"https://relay.test/", "access-1", "refresh-1", "sk-key", 3600, "2030-01-01T00:00:00Z"};
}

// Encodes text as UTF-16LE, the form in which items are kept, so tests can plant raw items. The
// dereference assumes the text encodes without error.
std::string blob(std::string_view text) { return *encode_utf16le(text); }

class SessionStoreTest : public ::testing::Test {
 protected:
  MemoryCredentialStore credentials;
  // Built over credentials, whose counters and injectable outcomes the tests then inspect and set.
  SessionStore store{credentials};

  // Decodes the raw item back to text. It dereferences without checks, so an item must exist and
  // be valid UTF-16.
  std::string stored_text() { return *decode_utf16le(*credentials.get(kTarget)); }
};

// Pins the exact compact JSON: keys in fixed order, an absent optional written as null, quote and
// backslash escaped, and non-ASCII characters written as themselves.
TEST_F(SessionStoreTest, SavesTheCompactFormAsUtf16AndLoadsItBack) {
  CustomerSession session = sample();
  session.expires_at.reset();
  session.api_key = "sk-\u4e2d\u6587\"\\";
  ASSERT_TRUE(store.save_customer_session("acct-1", session).ok());
  EXPECT_EQ(stored_text(),
            "{\"base_url\":\"https://relay.test/\",\"access_token\":\"access-1\",\"refresh_token\":\"refresh-1\","
            "\"api_key\":\"sk-\u4e2d\u6587\\\"\\\\\",\"expires_in\":3600,\"expires_at\":null}");
  // The first two units, '{' and '"', each end in a zero high byte, which shows little-endian
  // order and no byte order mark.
  EXPECT_EQ(credentials.get(kTarget)->substr(0, 4), std::string("{\0\"\0", 4));
  auto loaded = store.load_customer_session("acct-1");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, session);
}

// Ids that are empty, 65 characters long, or contain an underscore, space, non-ASCII letter or NUL
// are refused by all three calls. The zero counters prove the store was never connected, read or
// written.
TEST_F(SessionStoreTest, ChecksTheAccountIdBeforeTouchingTheStore) {
  for (std::string id : {std::string(), std::string(65, 'a'), std::string("a_b"), std::string("a b"),
                         std::string("\u00e4bc"), std::string("ab\0", 3)}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(store.session_entry(id).error(), kInvalidAccountIdText);
    EXPECT_EQ(store.load_customer_session(id).error(), kInvalidAccountIdText);
    EXPECT_EQ(store.save_customer_session(id, sample()).error(), kInvalidAccountIdText);
  }
  EXPECT_EQ(credentials.connects + credentials.reads + credentials.writes, 0);
  // 30 + 30 + 4 = 64 characters of letters, digits and dashes, the longest id accepted.
  std::string longest = std::string(30, 'a') + std::string(30, '7') + "-Zz-";
  auto entry = store.session_entry(longest);
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(entry->target_name(), "customer-session:" + longest + ".com.vantiro.customer");
}

// Blank required fields are refused with kSessionIncompleteText. Here "blank" means whitespace,
// including ideographic and no-break spaces, or empty. The account id "not valid!" would fail too,
// so the field check must run first. A blank refresh_token is allowed. writes == 1 shows the
// refused saves wrote nothing.
TEST_F(SessionStoreTest, RefusesBlankRequiredFieldsBeforeAnythingElse) {
  struct Case {
    const char* name;
    void (*blank)(CustomerSession&);
  } cases[] = {
      {"base_url", [](CustomerSession& s) { s.base_url = " \t\u3000"; }},
      {"access_token", [](CustomerSession& s) { s.access_token = ""; }},
      {"api_key", [](CustomerSession& s) { s.api_key = "\u00a0"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CustomerSession session = sample();
    c.blank(session);
    EXPECT_EQ(store.save_customer_session("not valid!", session).error(), kSessionIncompleteText);
  }
  CustomerSession no_refresh = sample();
  no_refresh.refresh_token = " ";
  EXPECT_TRUE(store.save_customer_session("acct-1", no_refresh).ok());
  EXPECT_EQ(credentials.writes, 1);
}

// Whitespace trimming only decides whether a field is blank; the value is stored and loaded with
// its spaces intact.
TEST_F(SessionStoreTest, KeepsBlanksAroundTheBaseUrl) {
  CustomerSession session = sample();
  session.base_url = "  https://relay.test  ";
  ASSERT_TRUE(store.save_customer_session("acct-1", session).ok());
  EXPECT_EQ(store.load_customer_session("acct-1")->base_url, "  https://relay.test  ");
}

// Loading accepts surrounding whitespace, ignores unknown keys even when repeated, and accepts an
// empty access_token. It also accepts a six-item array in field order. expires_in must be a plain
// non-negative integer no larger than the largest 64-bit unsigned value. A repeated known key, a
// missing or null required field, a wrongly cased key, trailing text or NUL, and a leading byte
// order mark are corrupt.
TEST_F(SessionStoreTest, ReadsStoredTextsByTheStrictRules) {
  const std::string full = R"("base_url":"u","access_token":"a","refresh_token":"r","api_key":"k")";
  struct Case {
    std::string text;
    bool loads;
  } cases[] = {
      {"{\"base_url\":\"u\",\"access_token\":\"a\",\"api_key\":\"k\"}", true},
      {" \r\n\t{" + full + ",\"extra\":[1,{\"x\":2}]} \n", true},
      {"{" + full + ",\"extra\":1,\"extra\":2}", true},
      {"{\"base_url\":\"u\",\"access_token\":\"\",\"api_key\":\"k\"}", true},
      {"{" + full + ",\"expires_in\":0}", true},
      {"{" + full + ",\"expires_in\":18446744073709551615}", true},
      {"{" + full + ",\"expires_in\":null,\"expires_at\":null}", true},
      {"[\"u\",\"a\",null,\"k\",null,null]", true},
      {"[\"u\",\"a\",\"r\",\"k\",7,\"t\"]", true},
      {"{" + full + ",\"expires_in\":-1}", false},
      {"{" + full + ",\"expires_in\":1.5}", false},
      {"{" + full + ",\"expires_in\":1e3}", false},
      {"{" + full + ",\"expires_in\":\"3600\"}", false},
      {"{" + full + ",\"expires_in\":18446744073709551616}", false},
      {"{" + full + ",\"api_key\":\"k2\"}", false},
      {"{" + full + ",\"refresh_token\":5}", false},
      {"{\"base_url\":\"u\",\"access_token\":\"a\"}", false},
      {"{\"base_url\":null,\"access_token\":\"a\",\"api_key\":\"k\"}", false},
      {"{\"Base_url\":\"u\",\"access_token\":\"a\",\"api_key\":\"k\"}", false},
      {"", false},
      {"   ", false},
      {"null", false},
      {"[\"u\",\"a\",null,\"k\",null]", false},
      {"[\"u\",\"a\",null,\"k\",null,null,null]", false},
      {"{" + full + "} x", false},
      {std::string("{") + full + "}" + std::string(1, '\0'), false},
      {"\xEF\xBB\xBF{" + full + "}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case overwrites the same item. Any decodable text that breaks the rules must give
    // kSessionCorruptText, not not-found.
    credentials.put(kTarget, blob(c.text));
    auto loaded = store.load_customer_session("acct-1");
    if (c.loads) {
      EXPECT_TRUE(loaded.ok()) << loaded.error();
    } else {
      EXPECT_EQ(loaded.error(), kSessionCorruptText);
    }
  }
}

// Unknown keys are not kept in the loaded session. The next save therefore writes only the six
// known keys, with nulls for the absent ones.
TEST_F(SessionStoreTest, AnExtraKeyIsDroppedByTheNextSave) {
  credentials.put(kTarget, blob(R"({"base_url":"u","access_token":"a","api_key":"k","extra":1})"));
  auto loaded = store.load_customer_session("acct-1");
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->refresh_token, std::nullopt);
  EXPECT_EQ(loaded->expires_in, std::nullopt);
  ASSERT_TRUE(store.save_customer_session("acct-1", *loaded).ok());
  EXPECT_EQ(stored_text(),
            R"({"base_url":"u","access_token":"a","refresh_token":null,"api_key":"k","expires_in":null,"expires_at":null})");
}

// A missing item and bytes that are not valid UTF-16 both read as no session at all.
TEST_F(SessionStoreTest, AnUnreadableBlobIsNotFound) {
  struct Case {
    const char* name;
    std::optional<std::string> bytes;
  } cases[] = {
      {"missing", std::nullopt},
      {"odd length", blob("{}") + "x"},
      {"lone high surrogate", std::string("\x00\xD8{\x00", 4)},
      {"lone low surrogate", std::string("{\x00\x00\xDC", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store per case, so the "missing" case cannot see an item planted by an earlier case.
    MemoryCredentialStore fresh;
    if (c.bytes) fresh.put(kTarget, *c.bytes);
    SessionStore other(fresh);
    EXPECT_EQ(other.load_customer_session("acct-1").error(), kSessionNotFoundText);
  }
}

// Maps each injected outcome to the error seen by callers. A read kFailed means not found, and
// kUnreachable stays unreachable. A write kFailed fails the save, and an unreachable connect fails
// both load and save. Remove separates unreachable from failed. Each outcome is reset before the
// next step, so only one fault applies at a time.
TEST_F(SessionStoreTest, ReportsFailuresOfTheStore) {
  credentials.put(kTarget, blob(*write_customer_session(sample())));
  credentials.read_outcome = CredentialOutcome::kFailed;
  EXPECT_EQ(store.load_customer_session("acct-1").error(), kSessionNotFoundText);
  credentials.read_outcome = CredentialOutcome::kUnreachable;
  EXPECT_EQ(store.load_customer_session("acct-1").error(), kStoreUnreachableText);
  credentials.read_outcome.reset();

  credentials.write_outcome = CredentialOutcome::kFailed;
  EXPECT_EQ(store.save_customer_session("acct-1", sample()).error(), kSessionSaveFailedText);
  credentials.write_outcome.reset();

  credentials.connect_outcome = CredentialOutcome::kUnreachable;
  EXPECT_EQ(store.load_customer_session("acct-1").error(), kStoreUnreachableText);
  EXPECT_EQ(store.save_customer_session("acct-1", sample()).error(), kStoreUnreachableText);
  credentials.connect_outcome.reset();

  auto entry = *store.session_entry("acct-1");
  credentials.remove_outcome = CredentialOutcome::kUnreachable;
  EXPECT_EQ(store.delete_session_credential(entry).error(), kStoreUnreachableText);
  credentials.remove_outcome = CredentialOutcome::kFailed;
  EXPECT_EQ(store.delete_session_credential(entry).error(), kSessionDeleteFailedText);
  credentials.remove_outcome.reset();
  // has_readable_secret returns true or false while the store answers, and errs only when it is
  // unreachable.
  EXPECT_TRUE(*store.has_readable_secret(entry));
  EXPECT_TRUE(store.delete_session_credential(entry).ok());
  EXPECT_FALSE(*store.has_readable_secret(entry));
  EXPECT_EQ(store.delete_session_credential(entry).error(), kSessionDeleteFailedText);
  credentials.read_outcome = CredentialOutcome::kUnreachable;
  EXPECT_EQ(store.has_readable_secret(entry).error(), kStoreUnreachableText);
}

// A session whose stored text is exactly `units` UTF-16 code units long, with
// emoji (two units each) in its access token.
CustomerSession session_of_units(size_t units) {
  CustomerSession session = sample();
  session.access_token = "";
  // Same fill as in the keyring test: measure with an empty token, then add one 'x' for an odd gap
  // and two-unit emoji for the rest.
  size_t base = encode_utf16le(*write_customer_session(session))->size() / 2;
  size_t fill = units - base;
  session.access_token = std::string(fill % 2, 'x');
  for (size_t i = 0; i < fill / 2; ++i) session.access_token += "\U0001F600";
  return session;
}

TEST_F(SessionStoreTest, HoldsAtMost1280Utf16Units) {
  for (size_t units : {1279u, 1280u, 1281u, 1282u}) {
    SCOPED_TRACE(units);
    CustomerSession session = session_of_units(units);
    // Confirms the helper hit the exact length, so the boundary is really tested at 1280 units,
    // which is 2560 bytes.
    ASSERT_EQ(encode_utf16le(*write_customer_session(session))->size(), units * 2);
    auto saved = store.save_customer_session("acct-1", session);
    if (units <= 1280) {
      EXPECT_TRUE(saved.ok());
      EXPECT_EQ(*store.load_customer_session("acct-1"), session);
    } else {
      EXPECT_EQ(saved.error(), kSessionSaveFailedText);
    }
  }
}

// On the retired host the host becomes DEFAULT_RELAY_HOST, and any http or ws scheme becomes https
// while other schemes stay. The port is dropped, surrounding spaces and trailing slashes go, and
// user info, query and fragment survive. Any other host or a non-URL is left alone and never
// written.
TEST_F(SessionStoreTest, MovesBaseUrlsOffTheRetiredHost) {
  const std::string retired(RETIRED_RELAY_HOST);
  const std::string moved = "https://" + std::string(DEFAULT_RELAY_HOST);
  struct Case {
    std::string stored;
    std::string loaded;
    bool written;
  } cases[] = {
      {"http://" + retired + ":8080/", moved, true},
      {" http://" + retired + "/base/ ", moved + "/base", true},
      {"https://" + retired + "/base//", moved + "/base", true},
      {"http://" + retired + "/relay/?x=1", moved + "/relay/?x=1", true},
      {"http://user:pw@" + retired + "/#f/", moved.substr(0, 8) + "user:pw@" + moved.substr(8) + "/#f", true},
      {"ws://" + retired + ":81/", "https://" + std::string(DEFAULT_RELAY_HOST), true},
      {"foo://" + retired + ":81/x", "foo://" + std::string(DEFAULT_RELAY_HOST) + "/x", true},
      {"http://203.0.113.8/", "http://203.0.113.8/", false},
      {"http://other.test/", "http://other.test/", false},
      {"not a url", "not a url", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    CustomerSession session = sample();
    session.base_url = c.stored;
    ASSERT_TRUE(store.save_customer_session("acct-1", session).ok());
    // Writes are counted after the save, so the difference measures only the load's own
    // write-back.
    int writes = credentials.writes;
    auto loaded = store.load_customer_session("acct-1");
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->base_url, c.loaded);
    EXPECT_EQ(credentials.writes - writes, c.written ? 1 : 0);
    session.base_url = c.loaded;
    // A second load returns the moved value, so the write-back stored exactly what the first load
    // returned.
    EXPECT_EQ(*store.load_customer_session("acct-1"), session);
  }
}

// A failed write-back still yields the moved URL, while the stored text keeps the retired host.
// The next load tries the write again and succeeds.
TEST_F(SessionStoreTest, AFailedMoveIsRetriedByTheNextLoad) {
  CustomerSession session = sample();
  session.base_url = "http://" + std::string(RETIRED_RELAY_HOST) + "/";
  ASSERT_TRUE(store.save_customer_session("acct-1", session).ok());
  credentials.write_outcome = CredentialOutcome::kFailed;
  EXPECT_EQ(store.load_customer_session("acct-1")->base_url, "https://" + std::string(DEFAULT_RELAY_HOST));
  credentials.write_outcome.reset();
  EXPECT_NE(stored_text().find(std::string(RETIRED_RELAY_HOST)), std::string::npos);
  EXPECT_EQ(store.load_customer_session("acct-1")->base_url, "https://" + std::string(DEFAULT_RELAY_HOST));
  EXPECT_EQ(stored_text().find(std::string(RETIRED_RELAY_HOST)), std::string::npos);
}

// load_customer_session fills secret with the raw bytes stored once it finishes, including any
// host-move write-back. The conditional save succeeds only while the item still holds equal bytes.
// Resaving an identical session keeps the bytes equal and passes. Deleting or replacing the
// session fails and leaves the item untouched.
TEST_F(SessionStoreTest, AConditionalSaveNeedsTheSecretTheLoadLeftStored) {
  CustomerSession renewed = sample();
  renewed.access_token = "access-2";
  CustomerSession retired = sample();
  retired.base_url = "http://" + std::string(RETIRED_RELAY_HOST) + "/";
  struct Case {
    const char* name;
    CustomerSession stored;
    std::function<void()> meanwhile;
    bool saved;
  };
  const Case cases[] = {
      {"unchanged", sample(), [] {}, true},
      {"moved off the retired host by the load", retired, [] {}, true},
      {"deleted meanwhile", sample(), [&] { credentials.remove({"com.vantiro.customer", "customer-session:acct-1"}); },
       false},
      {"saved again meanwhile", sample(), [&] { ASSERT_TRUE(store.save_customer_session("acct-1", sample()).ok()); },
       true},
      {"replaced meanwhile", sample(), [&] {
         CustomerSession other = sample();
         other.access_token = "access-9";
         ASSERT_TRUE(store.save_customer_session("acct-1", other).ok());
       },
       false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(store.save_customer_session("acct-1", c.stored).ok()) << c.name;
    std::string secret;
    auto loaded = store.load_customer_session("acct-1", secret);
    ASSERT_TRUE(loaded.ok()) << c.name;
    EXPECT_EQ(secret, *credentials.get(kTarget)) << c.name;
    // The comma operator runs the interference first and then snapshots the item, for comparison
    // when the save is refused.
    std::optional<std::string> before = (c.meanwhile(), credentials.get(kTarget));
    CustomerSession next = *loaded;
    next.access_token = "access-2";
    Status saved = store.save_customer_session_if_unchanged("acct-1", next, secret);
    EXPECT_EQ(saved.ok(), c.saved) << c.name;
    if (c.saved) {
      EXPECT_EQ(*read_customer_session(stored_text()), next) << c.name;
    } else {
      EXPECT_EQ(saved.error(), kSessionSaveFailedText) << c.name;
      EXPECT_EQ(credentials.get(kTarget), before) << c.name;
    }
  }
}

// A store that lets a renewal save between the load's read and its write back.
class RacingStore : public MemoryCredentialStore {
 public:
  std::function<void()> after_first_read;
  CredentialSecret read(const CredentialEntry& entry) override {
    CredentialSecret secret = MemoryCredentialStore::read(entry);
    // std::exchange clears the hook before calling it, so the save inside it, or any later read,
    // cannot trigger it again.
    if (after_first_read) std::exchange(after_first_read, nullptr)();
    return secret;
  }
};

// The load reads the retired-host session. The hook then saves a renewed one before the host move
// is written back. The load still returns what it read (access-1), but the stored item stays the
// renewed session.
TEST(SessionStoreRace, TheHostMoveNeverOverwritesARenewedSession) {
  RacingStore credentials;
  SessionStore store(credentials);
  CustomerSession old_session = sample();
  old_session.base_url = "http://" + std::string(RETIRED_RELAY_HOST) + "/";
  ASSERT_TRUE(store.save_customer_session("acct-1", old_session).ok());
  CustomerSession renewed = old_session;
  renewed.access_token = "access-2";
  renewed.refresh_token = "refresh-2";
  credentials.after_first_read = [&] { ASSERT_TRUE(store.save_customer_session("acct-1", renewed).ok()); };

  auto loaded = store.load_customer_session("acct-1");
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->access_token, "access-1");
  auto stored = read_customer_session(*decode_utf16le(*credentials.get(kTarget)));
  EXPECT_EQ(*stored, renewed);
}

// Only Unicode white space at either end is removed: ASCII blanks, NEL, no-break spaces, ogham
// space, the U+2000 range of spaces, line and paragraph separators, and ideographic space. Inner
// spaces stay. Zero-width space, the byte order mark and ASCII separators 0x1C–0x1F are not white
// space here. Truncated UTF-8 sequences come back unchanged.
TEST(UnicodeTrim, RemovesWhiteSpaceOnlyAtTheEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\u0085\u00a0a b\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000", "a b"},
      {"\u200ba\ufeff", "\u200ba\ufeff"},
      {"\x1c" "a\x1f", "\x1c" "a\x1f"},
      {"\xe3\x80", "\xe3\x80"},
      {"x\xc2", "x\xc2"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace velloran
