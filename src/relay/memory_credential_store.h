// An in-memory CredentialStore for tests: counts calls and can be told to
// fail. Header-only so that nothing of it is built into the program.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "relay/credential_store.h"

namespace velloran {

class MemoryCredentialStore : public CredentialStore {
 public:
  // Outcomes forced on every later call of that kind while set.
  std::optional<CredentialOutcome> connect_outcome;
  std::optional<CredentialOutcome> read_outcome;
  std::optional<CredentialOutcome> write_outcome;
  std::optional<CredentialOutcome> remove_outcome;

  CredentialOutcome connect() override {
    std::lock_guard lock(mutex_);
    ++connects;
    return connect_outcome.value_or(CredentialOutcome::kOk);
  }

  CredentialSecret read(const CredentialEntry& entry) override {
    std::lock_guard lock(mutex_);
    ++reads;
    if (read_outcome) return {*read_outcome, {}};
    auto it = secrets_.find(entry.target_name());
    if (it == secrets_.end()) return {CredentialOutcome::kNotFound, {}};
    return {CredentialOutcome::kOk, it->second};
  }

  CredentialOutcome write(const CredentialEntry& entry, std::string_view secret) override {
    std::lock_guard lock(mutex_);
    ++writes;
    if (write_outcome) return *write_outcome;
    secrets_[entry.target_name()] = std::string(secret);
    return CredentialOutcome::kOk;
  }

  CredentialOutcome remove(const CredentialEntry& entry) override {
    std::lock_guard lock(mutex_);
    ++removes;
    if (remove_outcome) return *remove_outcome;
    return secrets_.erase(entry.target_name()) ? CredentialOutcome::kOk : CredentialOutcome::kNotFound;
  }

  // Direct access to the stored bytes, bypassing counters and failures.
  void put(const std::string& target, std::string bytes) {
    std::lock_guard lock(mutex_);
    secrets_[target] = std::move(bytes);
  }
  std::optional<std::string> get(const std::string& target) {
    std::lock_guard lock(mutex_);
    auto it = secrets_.find(target);
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
  }

  int connects = 0;
  int reads = 0;
  int writes = 0;
  int removes = 0;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> secrets_;
};

}  // namespace velloran
