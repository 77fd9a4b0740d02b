// Loading and saving CustomerSession through the credential store, with the
// move of stored base URLs off the retired relay host.
#include "relay/session_store.h"

#include "relay/input_checks.h"
#include "relay/relay_constants.h"
#include "net/unicode_trim.h"
#include "net/url.h"
#include "net/utf8.h"

namespace velloran {
namespace {

// Joined to the account id, this forms the credential user name: "a1" becomes
// "customer-session:a1", under service APPLICATION_ID.
constexpr std::string_view kUserNamePrefix = "customer-session:";

// Empty text, or text made only of Unicode white space, counts as blank.
bool is_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

// The host move: the URL on the default host over https without a port, with
// every trailing "/" removed. None when `base_url` is not on the retired host.
std::optional<std::string> moved_base_url(std::string_view base_url) {
  // Trimming first keeps surrounding white space from stopping the match; the host itself must
  // equal RETIRED_RELAY_HOST exactly.
  auto url = parse_url(trim_unicode_white_space(base_url));
  if (!url || url->host != RETIRED_RELAY_HOST) return std::nullopt;
  // Each change the URL rules refuse leaves that part as it was.
  (void)set_url_scheme(*url, "https");
  (void)set_url_host(*url, DEFAULT_RELAY_HOST);
  (void)set_url_port(*url, std::nullopt);
  // All trailing slashes go: an href ending ".../v1//" becomes ".../v1".
  std::string text = url->href();
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

// A code point below 0x10000 becomes one unit, and above it a surrogate pair. For U+1F600,
// c-0x10000 = 0xF600, so the high unit is 0xD800|0x3D = 0xD83D and the low unit is 0xDC00|0x200 =
// 0xDE00.
std::optional<std::string> encode_utf16le(std::string_view text) {
  auto code_points = decode_utf8_strict(text);
  if (!code_points) return std::nullopt;
  std::string out;
  out.reserve(code_points->size() * 2);
  auto put = [&](uint32_t unit) {
    // The low byte goes first, so U+00E9 gives the bytes E9 00.
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  };
  for (char32_t c : *code_points) {
    if (c >= 0x10000) {
      put(0xD800 | ((c - 0x10000) >> 10));
      put(0xDC00 | ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

std::optional<std::string> decode_utf16le(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  auto unit_at = [&](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[i])) |
           (static_cast<char32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8);
  };
  for (size_t i = 0; i < bytes.size(); i += 2) {
    char32_t c = unit_at(i);
    // A low surrogate with no high surrogate before it is unpaired.
    if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
    if (c >= 0xD800 && c <= 0xDBFF) {
      // There must be a whole second unit: with 2 bytes and i = 0, 3 >= 2 fails; with 4 bytes it
      // passes.
      if (i + 3 >= bytes.size()) return std::nullopt;
      char32_t low = unit_at(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // This reverses the encoding example: (0xD83D-0xD800)<<10 = 0xF400, plus 0x200 plus 0x10000
      // gives 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      // Together with the loop's own += 2, this steps past both units of the pair.
      i += 2;
    }
    append_utf8(out, c);
  }
  return out;
}

Result<CredentialEntry> SessionStore::session_entry(std::string_view account_id) {
  // The id is checked before the store is contacted, so an invalid id never reaches connect.
  if (!is_valid_account_id(account_id)) return fail(std::string(kInvalidAccountIdText));
  CredentialEntry entry{std::string(APPLICATION_ID), std::string(kUserNamePrefix) + std::string(account_id)};
  if (credentials_.connect() != CredentialOutcome::kOk) return fail(std::string(kStoreUnreachableText));
  return entry;
}

Result<CustomerSession> SessionStore::load_customer_session(std::string_view account_id) {
  std::string ignored;
  return load_customer_session(account_id, ignored);
}

Result<CustomerSession> SessionStore::load_customer_session(std::string_view account_id,
                                                            std::string& stored_secret) {
  auto entry = session_entry(account_id);
  if (!entry) return fail(entry.error());
  CredentialSecret secret = credentials_.read(*entry);
  // Only kUnreachable is told apart; every other non-ok outcome means the session is not found.
  if (secret.outcome == CredentialOutcome::kUnreachable) return fail(std::string(kStoreUnreachableText));
  if (secret.outcome != CredentialOutcome::kOk) return fail(std::string(kSessionNotFoundText));
  // Bytes that do not decode count as not found, while text that does not parse counts as corrupt.
  auto text = decode_utf16le(secret.bytes);
  if (!text) return fail(std::string(kSessionNotFoundText));
  auto session = read_customer_session(*text);
  if (!session) return fail(std::string(kSessionCorruptText));

  if (auto moved = moved_base_url(session->base_url)) {
    session->base_url = std::move(*moved);
    // Written back only while the stored secret is still the one read above;
    // a failure is not reported and the next load moves the URL again.
    std::string moved_secret;
    // The bytes just read are the expected value, so a session saved or deleted meanwhile makes
    // this write fail. On success the caller receives the moved secret, which is what is now
    // stored.
    if (write_session(account_id, *session, &secret.bytes, &moved_secret).ok()) secret.bytes = std::move(moved_secret);
  }
  stored_secret = std::move(secret.bytes);
  return std::move(*session);
}

Status SessionStore::save_customer_session(std::string_view account_id, const CustomerSession& session) {
  // With no expected bytes the write is unconditional and overwrites whatever is stored.
  return write_session(account_id, session, nullptr);
}

Status SessionStore::save_customer_session_if_unchanged(std::string_view account_id, const CustomerSession& session,
                                                        const std::string& expected) {
  return write_session(account_id, session, &expected);
}

Status SessionStore::write_session(std::string_view account_id, const CustomerSession& session,
                                   const std::string* expected, std::string* written) {
  // Blank fields are checked before session_entry runs, so a blank field is reported ahead of an
  // invalid id.
  if (is_blank(session.base_url) || is_blank(session.access_token) || is_blank(session.api_key)) {
    return fail(std::string(kSessionIncompleteText));
  }
  auto text = write_customer_session(session);
  if (!text) return fail(std::string(kSessionUnserializableText));
  auto entry = session_entry(account_id);
  if (!entry) return fail(entry.error());
  auto bytes = encode_utf16le(*text);
  // 2560 bytes allow 1280 BMP characters, so 1281 of them (2562 bytes) fail. Invalid UTF-8 fails
  // with the same sentence.
  if (!bytes || bytes->size() > kMaxSecretBytes) return fail(std::string(kSessionSaveFailedText));

  // The compare and the write sit under one lock, so two conditional writers cannot both pass the
  // compare against the same bytes. Encoding happens before the lock to keep it short.
  std::lock_guard lock(write_mutex_);
  if (expected) {
    CredentialSecret current = credentials_.read(*entry);
    // Any non-ok read fails, so a conditional write never recreates a deleted credential.
    if (current.outcome != CredentialOutcome::kOk || current.bytes != *expected) {
      return fail(std::string(kSessionSaveFailedText));
    }
  }
  if (credentials_.write(*entry, *bytes) != CredentialOutcome::kOk) return fail(std::string(kSessionSaveFailedText));
  if (written) *written = std::move(*bytes);
  return {};
}

// No connect here; the caller's entry is read as it is. Only kUnreachable fails, and other
// outcomes or undecodable bytes give false.
Result<bool> SessionStore::has_readable_secret(const CredentialEntry& entry) {
  CredentialSecret secret = credentials_.read(entry);
  if (secret.outcome == CredentialOutcome::kUnreachable) return fail(std::string(kStoreUnreachableText));
  return secret.outcome == CredentialOutcome::kOk && decode_utf16le(secret.bytes).has_value();
}

Status SessionStore::delete_session_credential(const CredentialEntry& entry) {
  // Deletion takes the write mutex, so it cannot fall between a conditional write's compare and
  // its write.
  std::lock_guard lock(write_mutex_);
  CredentialOutcome outcome = credentials_.remove(entry);
  if (outcome == CredentialOutcome::kOk) return {};
  if (outcome == CredentialOutcome::kUnreachable) return fail(std::string(kStoreUnreachableText));
  return fail(std::string(kSessionDeleteFailedText));
}

}  // namespace velloran
