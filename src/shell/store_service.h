// The page's key-value store: one JSON object per file in the application
// data folder. Every file is opened once and kept; every set is written to
// disk at once by an atomic replace before it is answered. Only a bare file
// name is accepted, since the name comes from the page.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace velloran {

// True for a plain file name: not empty, not "." or "..", no "/" and no NUL.
bool is_bare_file_name(std::string_view name);

struct StoreValue {
  bool exists;
  Json value;  // null when absent
};

class StoreService {
 public:
  // `folder` is the application data folder (or why it is unknown).
  explicit StoreService(Result<std::filesystem::path> folder) : folder_(std::move(folder)) {}

  // Opens the store file `name` (read on the first load only; a missing file
  // is an empty store). Fails for a name that is not bare, or a file that
  // cannot be read or does not hold one JSON object; such a file is left as
  // it is and a later load tries again.
  Status load(std::string_view name);

  // The value under `key` (loading the store first when needed).
  Result<StoreValue> get(std::string_view name, std::string_view key);

  // Sets `key` and writes the whole file (temporary file, fsync, rename).
  // On failure the store keeps its previous content.
  Status set(std::string_view name, std::string_view key, Json value);

 private:
  Result<Json*> open(std::string_view name);

  Result<std::filesystem::path> folder_;
  std::mutex mu_;
  std::map<std::string, Json, std::less<>> stores_;
};

// Replaces `path` with `text` atomically: writes a temporary file in the same
// folder (mode 0600), fsyncs it, renames it over `path` and fsyncs the folder.
Status write_file_atomically(const std::filesystem::path& path, std::string_view text);

}  // namespace velloran
