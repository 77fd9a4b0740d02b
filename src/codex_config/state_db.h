// Codex's task database (state_5.sqlite): the provider of every thread, and
// moving threads between providers.
//
// The database belongs to Codex: it is opened in place only when it exists
// (never created), each call uses its own connection and closes it on every
// path, only `threads.model_provider` is written, always inside one
// BEGIN IMMEDIATE transaction that either commits whole or is rolled back.
// Ids and providers are always bound as parameters, never put into SQL text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "codex_config/file_system.h"

namespace velloran {

// The provider id that the relay's config.toml names.
inline constexpr const char* kRelayProviderId = "vantiro";

struct ThreadProvider {
  std::string id;
  std::optional<std::string> provider;  // none when model_provider is NULL

  bool operator==(const ThreadProvider&) const = default;
};

// Whether the database exists. A look-up that fails for another reason than
// "no such file" fails as opening the database does.
Result<bool> state_db_exists(FileSystem& fs, const std::string& db_path);

// Every (id, model_provider) row of `threads`, in the order SQLite returns
// them; empty when the database does not exist.
Result<std::vector<ThreadProvider>> read_thread_providers(FileSystem& fs, const std::string& db_path,
                                                          int busy_timeout_ms);

// Sets every thread not yet on kRelayProviderId to it; the number of threads
// changed (0 when the database does not exist).
Result<uint64_t> move_threads_to_relay(FileSystem& fs, const std::string& db_path, int busy_timeout_ms);

// The two above for a database found by state_db_exists: they use SQLite
// alone, not the FileSystem, so another thread may run them meanwhile.
Result<std::vector<ThreadProvider>> read_existing_thread_providers(const std::string& db_path, int busy_timeout_ms);
Result<uint64_t> move_existing_threads_to_relay(const std::string& db_path, int busy_timeout_ms);

// Gives every current thread the provider `entries` records for it (the last
// entry of an id wins), else `fallback` when given, else its own provider.
// Entries for threads that no longer exist are ignored. The rows are checked
// as read_thread_providers checks them before anything is written, unless
// `rows_checked` says the caller has just read them.
Status restore_thread_providers(FileSystem& fs, const std::string& db_path,
                                const std::vector<ThreadProvider>& entries,
                                const std::optional<std::string>& fallback, int busy_timeout_ms,
                                bool rows_checked = false);

}  // namespace velloran
