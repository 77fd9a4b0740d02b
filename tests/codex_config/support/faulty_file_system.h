// A FileSystem over the real one that can fail its k-th call with a chosen
// errno, once or from then on, and records every call it sees.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codex_config/codex_app.h"
#include "codex_config/file_system.h"

namespace velloran::testing {

class FaultyFileSystem final : public FileSystem {
 public:
  // Fails call number `k` (1-based, counted from now) with `error_number`;
  // with `sticky`, every later call fails too (a disk that turned read-only).
  void fail_at(int k, int error_number, bool sticky = false);
  void clear_fault();
  // Fails every call traced exactly as `call` (see trace()) with
  // `error_number`, until cleared.
  void fail_call(const std::string& call, int error_number);

  int calls() const { return calls_; }
  // "operation path" of every call, in order.
  const std::vector<std::string>& trace() const { return trace_; }
  // The call that the injected fault hit, when it did.
  const std::optional<std::string>& failed_call() const { return failed_call_; }

  int stat(const std::string& path, FileInfo* info) override;
  int stat_entry(const std::string& path, FileInfo* info) override;
  int read_file(const std::string& path, std::string* content) override;
  int read_own_file(const std::string& path, size_t max_bytes, std::string* content) override;
  int make_directory(const std::string& path, mode_t mode) override;
  int open_for_write(const std::string& path, mode_t mode, int* fd) override;
  int set_permissions(int fd, mode_t mode) override;
  int write_all(int fd, std::string_view bytes) override;
  int sync(int fd) override;
  int close(int fd) override;
  int rename(const std::string& from, const std::string& to) override;
  int unlink(const std::string& path) override;
  int remove_empty_folder(const std::string& path) override;
  int sync_directory(const std::string& path) override;
  int list_directory(const std::string& path, std::vector<std::string>* names) override;
  int resolve_link(const std::string& path, std::string* target) override;

 private:
  // 0 to go ahead with the real call, else the errno to return instead.
  int before(const std::string& call);

  FileSystem& real_ = real_file_system();
  int calls_ = 0;
  int fail_at_ = 0;
  int error_number_ = 0;
  bool sticky_ = false;
  std::optional<std::pair<std::string, int>> failing_call_;
  std::vector<std::string> trace_;
  std::optional<std::string> failed_call_;
};

// A clock that moves one nanosecond forward on every reading.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(uint64_t start = 1'765'500'000'123'456'789ULL) : next_(start) {}
  uint64_t now_ns() const override { return next_++; }

 private:
  mutable uint64_t next_;
};

// An environment of fixed variables.
class FakeEnvironment final : public Environment {
 public:
  FakeEnvironment() = default;
  FakeEnvironment(std::initializer_list<std::pair<const std::string, std::string>> vars) : vars_(vars) {}
  void set(const std::string& name, const std::string& value) { vars_[name] = value; }
  std::optional<std::string> get(const std::string& name) const override {
    auto it = vars_.find(name);
    if (it == vars_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::string> vars_;
};

}  // namespace velloran::testing
