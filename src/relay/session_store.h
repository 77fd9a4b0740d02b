// The session store: one CustomerSession per local account, kept as one
// credential in the credential store and read afresh on every load (nothing is
// cached in memory). Failures are the fixed sentences below, which callers pass
// on unchanged.
//
// One SessionStore serves the whole process. Its write mutex orders every
// write and deletion. A load that moves a base URL off the retired host, and
// a renewal, write back only while the stored secret is still the one they
// read, so neither overwrites a session saved meanwhile nor brings back one
// deleted meanwhile. The store never takes session_lock; callers may hold it
// (lock order: session_lock, then the write mutex).
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "relay/credential_store.h"
#include "relay/customer_session.h"

namespace velloran {

inline constexpr std::string_view kInvalidAccountIdText = "本地账号标识无效。";
inline constexpr std::string_view kStoreUnreachableText = "无法访问系统安全凭据库。";
inline constexpr std::string_view kSessionNotFoundText = "找不到该账号的安全凭据，请重新添加账号。";
inline constexpr std::string_view kSessionCorruptText = "该账号的安全凭据已损坏，请重新添加账号。";
inline constexpr std::string_view kSessionIncompleteText = "激活响应缺少必要凭据。";
inline constexpr std::string_view kSessionUnserializableText = "无法准备安全凭据。";
inline constexpr std::string_view kSessionSaveFailedText = "无法保存到系统安全凭据库。";
inline constexpr std::string_view kSessionDeleteFailedText = "无法删除系统安全凭据。";

// Most bytes a stored secret may hold: 1,280 UTF-16 code units.
inline constexpr size_t kMaxSecretBytes = 2560;

// The secret form of `text`: UTF-16LE without a terminating zero. None when
// `text` is not valid UTF-8.
std::optional<std::string> encode_utf16le(std::string_view text);
// UTF-8 text of a UTF-16LE secret. None for an odd byte count or an unpaired
// surrogate.
std::optional<std::string> decode_utf16le(std::string_view bytes);

class SessionStore {
 public:
  explicit SessionStore(CredentialStore& credentials) : credentials_(credentials) {}
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  // Checks the account id and sets up access to the store; names the
  // account's credential. Reads and writes nothing.
  Result<CredentialEntry> session_entry(std::string_view account_id);

  // Reads and parses the account's stored session. A base URL on the retired
  // relay host is moved to the default host and written back (a failed write
  // is not reported; the next load moves it again).
  Result<CustomerSession> load_customer_session(std::string_view account_id);
  // The same, also giving the secret that is stored once the load is done
  // (after a host move that was written, the moved one), for
  // save_customer_session_if_unchanged.
  Result<CustomerSession> load_customer_session(std::string_view account_id, std::string& stored_secret);

  // Checks and writes the whole session of the account. A blank required field
  // is reported before an invalid account id.
  Status save_customer_session(std::string_view account_id, const CustomerSession& session);
  // Like save_customer_session, but only while the stored secret still equals
  // `expected`; when the credential was deleted or replaced meanwhile nothing
  // is written and it fails with kSessionSaveFailedText.
  Status save_customer_session_if_unchanged(std::string_view account_id, const CustomerSession& session,
                                            const std::string& expected);

  // Whether the entry holds a readable secret (any content). Fails only when
  // the store cannot be reached.
  Result<bool> has_readable_secret(const CredentialEntry& entry);

  // Deletes the entry's credential; fails with kSessionDeleteFailedText, or
  // kStoreUnreachableText when the store cannot be reached.
  Status delete_session_credential(const CredentialEntry& entry);

 private:
  // Saves `session`; with `expected`, only while the stored secret still
  // equals those bytes. On success `written` (when given) holds the new secret.
  Status write_session(std::string_view account_id, const CustomerSession& session, const std::string* expected,
                       std::string* written = nullptr);

  CredentialStore& credentials_;
  std::mutex write_mutex_;
};

}  // namespace velloran
