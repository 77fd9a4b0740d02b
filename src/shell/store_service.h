// The page's key-value store: one JSON object per file in the application
// data folder, written as compact JSON. Every file is opened once and kept.
// The name comes from the page, so only the page's own files are served: a
// bare name ending in ".json" that is none of the core's names in the same
// folder.
//
// A set is checked and taken at once on the calling thread and written by the
// store's own writer thread (temporary file, fsync, rename, folder fsync), so
// the caller, the window's main thread, never waits for the disk. The set is
// answered once its value is durable. Sets taken while a write runs are
// written together by the next write, one write of each file for all of them.
//
// Order: sets are answered in the order they were taken, across all files. A
// get sees every set taken before it, answered or not, and no set taken after
// it; a set that fails is undone, and later gets no longer see it (sets taken
// after it keep their values). Two sets of one key keep the later one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace velloran {

// True for a plain file name: not empty, not "." or "..", no "/" and no NUL.
bool is_bare_file_name(std::string_view name);

// Bounds of what the store writes, each measured as it is stored (compact
// JSON text; a key by its UTF-8 bytes). A set past any of them is refused
// before anything is written, and a file above kMaxStoreFileBytes is not read.
inline constexpr size_t kMaxStoreValueBytes = size_t{1} << 20;
inline constexpr size_t kMaxStoreKeyBytes = size_t{1} << 10;
inline constexpr size_t kMaxStoreFileBytes = size_t{4} << 20;
// Page files in the folder, counting those already there from earlier runs;
// also the names the store holds in memory, with a file or without.
inline constexpr size_t kMaxStoreFiles = 64;

// Makes the entries of `folder` durable: 0, or the errno value of the failure.
using FolderSync = int (*)(const std::filesystem::path& folder);
int sync_folder(const std::filesystem::path& folder);

// Makes the content of the open file `fd` durable: 0, or the errno value.
using FileSync = int (*)(int fd);
int sync_file(int fd);

struct StoreValue {
  bool exists;
  Json value;  // null when absent
};

// Called once with the outcome of a set, on the writer thread (or on the
// calling thread when the set is refused at once).
using StoreDone = std::function<void(Status)>;

class StoreService {
 public:
  // `folder` is the application data folder (or why it is unknown);
  // `core_names` are the names the rest of the program owns in it.
  StoreService(Result<std::filesystem::path> folder, std::vector<std::string> core_names,
               FolderSync sync = sync_folder, FileSync file_sync = sync_file)
      : folder_(std::move(folder)), core_names_(std::move(core_names)), sync_(sync), file_sync_(file_sync) {}
  // Finishes the sets already taken, then stops the writer.
  ~StoreService();
  StoreService(const StoreService&) = delete;
  StoreService& operator=(const StoreService&) = delete;

  // Opens the store file `name` (read on the first load only; a missing file
  // is an empty store). Fails for a name that is not the page's own file, a
  // name past kMaxStoreFiles held in memory (with or without a file), or a
  // file that is a link, not a regular file, above kMaxStoreFileBytes, cannot
  // be read or does not hold one JSON object; such a file is left as it is
  // and a later load tries again. Nothing waits on a FIFO.
  Status load(std::string_view name);

  // The value under `key` (loading the store first when needed).
  Result<StoreValue> get(std::string_view name, std::string_view key);

  // Sets `key`; `done` gets the outcome once the file holding it is durable.
  // A set past a bound is refused before anything is written. On failure the
  // file keeps its previous content. Writing `value` as text may throw (text
  // that is not UTF-8); then nothing is taken and `done` is never called.
  void set(std::string_view name, std::string_view key, const Json& value, StoreDone done);

  // The same, waiting for the outcome.
  Status set(std::string_view name, std::string_view key, Json value);

  // Waits until every set taken so far has been written (or has failed).
  void flush();

 private:
  using Entries = std::map<std::string, std::string, std::less<>>;  // key → value as compact JSON

  // One store file. `durable`, `writing` and `pending` are layered, the later
  // over the earlier; the writer thread reads the first two unlocked, and
  // changes them only under mu_.
  struct File {
    Entries durable;  // what the file on disk holds
    Entries writing;  // being written now
    Entries pending;  // taken, for the next write
    size_t entry_bytes = 0;  // Σ stored size of each key and value, all layers merged
    size_t entry_count = 0;
    bool on_disk = false;  // the file exists
    bool waits = false;    // pending holds sets for the next write
  };

  struct Waiter {
    std::string name;
    StoreDone done;
  };

  Result<File*> open(std::string_view name);
  bool is_page_file_name(std::string_view name) const;
  // Whether one more file may be made in the folder.
  bool may_add_file() const;
  std::filesystem::path path_of(std::string_view name) const { return folder_.value() / std::string(name); }
  void write_loop();

  Result<std::filesystem::path> folder_;
  const std::vector<std::string> core_names_;
  const FolderSync sync_;
  const FileSync file_sync_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::map<std::string, File, std::less<>> files_;
  std::deque<Waiter> waiters_;  // sets not yet written, in the order they were taken
  size_t unanswered_ = 0;  // sets taken and not yet answered
  std::condition_variable answered_;
  bool stopping_ = false;
  std::thread writer_;
};

// Replaces `path` with `text` atomically: writes a temporary file in the same
// folder (mode 0600), makes it durable with `file_sync`, renames it over
// `path` and makes the folder durable with `sync`. Fails when any step does.
Status write_file_atomically(const std::filesystem::path& path, std::string_view text,
                             FolderSync sync = sync_folder, FileSync file_sync = sync_file);

}  // namespace velloran
