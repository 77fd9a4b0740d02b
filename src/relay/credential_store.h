// The credential store that sessions are kept in: credentials named by a
// target name, each with a user name and a secret of bytes. The shell hands
// the real store (the desktop's Secret Service) to the core at start-up; tests
// use an in-memory one.
#pragma once

#include <string>
#include <string_view>

namespace velloran {

enum class CredentialOutcome {
  kOk,
  kNotFound,     // no credential with that target name
  kUnreachable,  // the store itself cannot be reached
  kFailed,       // any other failure (a locked store whose prompt was dismissed, ...)
};

// Names one credential.
struct CredentialEntry {
  std::string service;    // the application identifier
  std::string user_name;  // "customer-session:<account id>"
  // user_name + "." + service: what identifies the credential.
  std::string target_name() const { return user_name + "." + service; }
};

struct CredentialSecret {
  CredentialOutcome outcome = CredentialOutcome::kFailed;
  std::string bytes;  // the secret when outcome is kOk
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Sets up access to the store: kOk, or kUnreachable when it cannot be reached.
  virtual CredentialOutcome connect() = 0;
  // The secret of the credential named entry.target_name().
  virtual CredentialSecret read(const CredentialEntry& entry) = 0;
  // Creates the credential, or replaces the secret of an existing one.
  virtual CredentialOutcome write(const CredentialEntry& entry, std::string_view secret) = 0;
  // Deletes the credential: kOk, or kNotFound when there was none.
  virtual CredentialOutcome remove(const CredentialEntry& entry) = 0;
};

}  // namespace velloran
