// The credential store over the desktop's Secret Service (gnome-keyring,
// KWallet, KeePassXC), reached through libsecret. Each credential is one item
// in the default (persistent) collection, found by its target name; the secret
// is stored as the bytes given. Nothing is kept in memory between calls.
#pragma once

#include "relay/credential_store.h"

namespace velloran {

class SecretServiceStore : public CredentialStore {
 public:
  // Opens a session with the Secret Service; kUnreachable when there is no
  // session bus or no service on it.
  CredentialOutcome connect() override;
  CredentialSecret read(const CredentialEntry& entry) override;
  CredentialOutcome write(const CredentialEntry& entry, std::string_view secret) override;
  CredentialOutcome remove(const CredentialEntry& entry) override;
};

}  // namespace velloran
