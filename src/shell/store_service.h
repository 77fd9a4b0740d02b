// The page's key-value store: one JSON object per file in the application
// data folder. Every file is opened once and kept; every set is written to
// disk at once by an atomic replace before it is answered. The name comes
// from the page, so only the page's own files are served: a bare name ending
// in ".json" that is none of the core's names in the same folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace velloran {

// True for a plain file name: not empty, not "." or "..", no "/" and no NUL.
bool is_bare_file_name(std::string_view name);

// The largest value a set stores, measured as compact JSON text.
inline constexpr size_t kMaxStoreValueBytes = size_t{1} << 20;

// Makes the entries of `folder` durable: 0, or the errno value of the failure.
using FolderSync = int (*)(const std::filesystem::path& folder);
int sync_folder(const std::filesystem::path& folder);

struct StoreValue {
  bool exists;
  Json value;  // null when absent
};

class StoreService {
 public:
  // `folder` is the application data folder (or why it is unknown);
  // `core_names` are the names the rest of the program owns in it.
  StoreService(Result<std::filesystem::path> folder, std::vector<std::string> core_names,
               FolderSync sync = sync_folder)
      : folder_(std::move(folder)), core_names_(std::move(core_names)), sync_(sync) {}

  // Opens the store file `name` (read on the first load only; a missing file
  // is an empty store). Fails for a name that is not the page's own file, or
  // a file that cannot be read or does not hold one JSON object; such a file
  // is left as it is and a later load tries again.
  Status load(std::string_view name);

  // The value under `key` (loading the store first when needed).
  Result<StoreValue> get(std::string_view name, std::string_view key);

  // Sets `key` and writes the whole file (temporary file, fsync, rename,
  // folder fsync). A value above kMaxStoreValueBytes is refused before
  // anything is written. On failure the store keeps its previous content.
  Status set(std::string_view name, std::string_view key, Json value);

 private:
  Result<Json*> open(std::string_view name);

  bool is_page_file_name(std::string_view name) const;

  Result<std::filesystem::path> folder_;
  const std::vector<std::string> core_names_;
  const FolderSync sync_;
  std::mutex mu_;
  std::map<std::string, Json, std::less<>> stores_;
};

// Replaces `path` with `text` atomically: writes a temporary file in the same
// folder (mode 0600), fsyncs it, renames it over `path` and makes the folder
// durable with `sync`. Fails when any step does, the folder sync included.
Status write_file_atomically(const std::filesystem::path& path, std::string_view text,
                             FolderSync sync = sync_folder);

}  // namespace velloran
