/*
 * Keeps each page store file in memory as three layers of compact JSON text per key, and writes
 * them from one writer thread. A set runs under mu_ on the caller's thread: it opens the file,
 * checks the key, value, file and folder bounds, adds the value to pending and queues a waiter.
 * The writer swaps each queued file's pending into writing, builds the merged text unlocked and
 * replaces the file atomically. It then takes the lock again, folds writing into durable or
 * recomputes the totals, and answers the waiters in queue order. flush and the destructor
 * coordinate with it through the counters and flags guarded by mu_.
 */
#include "shell/store_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <future>
#include <set>
#include <system_error>

namespace velloran {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

// Creates the folder (owner-only) and its parents when missing.
Status ensure_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  // An existing folder returns at once. For a missing one, the parents get the default mode and
  // the folder itself 0700; EEXIST from a concurrent creator counts as success.
  if (std::filesystem::is_directory(folder, ec)) return {};
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return fail("cannot create " + folder.parent_path().string() + ": " + ec.message());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create " + folder.string() + ": " + errno_text(errno));
  }
  return {};
}

// The stored size of one member, `"key":value`.
size_t member_bytes(std::string_view key, std::string_view value_text) {
  // The key is quoted and escaped as it will be written, so the size matches the file: key ab with
  // value 1 gives 4 for "ab", plus 1 for the colon, plus 1, which is 6.
  std::string quoted;
  append_json_string(quoted, key);
  return quoted.size() + 1 + value_text.size();
}

// The stored size of an object of `count` members of `bytes` in all.
size_t object_bytes(size_t bytes, size_t count) { return 2 + bytes + (count > 0 ? count - 1 : 0); }

// Calls fn(key, value) for each key of `under` and `over` once, in key order,
// with the value of `over` where both hold the key.
template <class Map, class Fn>
void visit_layered(const Map& under, const Map& over, Fn fn) {
  auto a = under.begin();
  auto b = over.begin();
  while (a != under.end() || b != over.end()) {
    // Both maps are sorted, so one merge pass visits each key once. On equal keys the under entry
    // is skipped and over's value is used: under {a:1,b:2} and over {b:3,c:4} give a:1, b:3, c:4.
    if (b == over.end() || (a != under.end() && a->first < b->first)) {
      fn(a->first, a->second);
      ++a;
    } else {
      if (a != under.end() && a->first == b->first) ++a;
      fn(b->first, b->second);
      ++b;
    }
  }
}

// The text of the store file at `path`, or nullopt when there is none. The
// file is opened without following a link and without waiting (a FIFO), and
// must be a regular file within the store's file bound; the error is why not.
Result<std::optional<std::string>> read_store_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps open from blocking on a FIFO, and O_NOFOLLOW makes a symlink fail instead of
  // being followed. A missing file is not an error but an empty store.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return fail(errno_text(errno));
  }
  // Closes the descriptor on every failure after a successful open.
  auto give_up = [fd](std::string why) -> Result<std::optional<std::string>> {
    ::close(fd);
    return fail(std::move(why));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return give_up(errno_text(errno));
  if (!S_ISREG(st.st_mode)) return give_up("Not a regular file");
  // The bound is checked before any buffer is allocated.
  if (static_cast<uintmax_t>(st.st_size) > kMaxStoreFileBytes) return give_up(errno_text(EFBIG));
  // No more than the size checked is read, should the file grow meanwhile.
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return give_up(errno_text(errno));
    // A file that shrank after fstat ends the loop early, and the text is then cut to what was
    // read.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  return std::optional<std::string>(std::move(text));
}

}  // namespace

bool is_bare_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

int sync_file(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int sync_folder(const std::filesystem::path& folder) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  int error = ::fsync(dir) == 0 ? 0 : errno;
  ::close(dir);
  return error;
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view text, FolderSync sync,
                             FileSync file_sync) {
  // mkstemp replaces the six X's and creates the temporary file next to `path`, so the rename
  // below stays within one folder.
  std::string temp = path.string() + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail("cannot write " + path.string() + ": " + errno_text(errno));
  // Saves errno before close and unlink can change it, and removes the temporary file so `path`
  // keeps its old content.
  auto give_up = [&](const std::string& what) -> Status {
    int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(what + " " + path.string() + ": " + errno_text(err));
  };
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as a failure, so the loop cannot spin.
    if (n <= 0) return give_up("cannot write");
    done += static_cast<size_t>(n);
  }
  // The content is made durable before the rename, so after a crash `path` holds either the old
  // text or the new text in full.
  if (int error = file_sync(fd); error != 0) {
    errno = error;
    return give_up("cannot write");
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail("cannot write " + path.string() + ": " + errno_text(err));
  }
  // On failure the old file stays in place and the temporary file is removed.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail("cannot replace " + path.string() + ": " + errno_text(err));
  }
  // Until the folder is synced the rename may not survive a crash.
  if (int error = sync(path.parent_path()); error != 0) {
    return fail("cannot write " + path.string() + ": " + errno_text(error));
  }
  return {};
}

bool StoreService::is_page_file_name(std::string_view name) const {
  constexpr std::string_view kSuffix = ".json";
  // The name must be bare, longer than the suffix and end in .json, so ".json" alone is refused;
  // notes.json passes unless it is one of core_names_.
  if (!is_bare_file_name(name) || name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return false;
  for (const std::string& core : core_names_) {
    if (name == core) return false;
  }
  return true;
}

StoreService::~StoreService() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set under mu_, so the writer cannot miss it between its predicate check and its wait.
    stopping_ = true;
  }
  wake_.notify_all();
  // The writer returns only once waiters_ is empty, so sets already queued are written before join
  // returns.
  if (writer_.joinable()) writer_.join();
}

Result<StoreService::File*> StoreService::open(std::string_view name) {
  if (!is_page_file_name(name)) return fail("store path must be a plain file name");
  // A name already held returns without touching the disk; only a successful first open is cached.
  auto it = files_.find(name);
  if (it != files_.end()) return &it->second;
  if (!folder_) return fail(folder_.error());
  // Every name held costs memory, even one with no file: bounded like files.
  if (files_.size() >= kMaxStoreFiles) {
    return fail("cannot write " + path_of(name).string() + ": " + errno_text(EDQUOT));
  }

  File file;
  // A failed read or parse returns before insertion, so a later open reads the file again.
  Result<std::optional<std::string>> text = read_store_file(path_of(name));
  if (!text) return fail("cannot read store " + std::string(name) + ": " + text.error());
  if (text->has_value()) {
    Result<Json> parsed = parse_json(**text);
    if (!parsed || !parsed->is_object()) {
      return fail("store " + std::string(name) + " does not hold a JSON object");
    }
    for (auto& [key, value] : parsed->items()) {
      // Each value is written out again, so sizes and file text use the same compact form as
      // values from sets.
      std::string value_text = write_json(value);
      file.entry_bytes += member_bytes(key, value_text);
      file.durable.emplace(key, std::move(value_text));
    }
    file.entry_count = file.durable.size();
    file.on_disk = true;
  }
  auto [inserted, _] = files_.emplace(std::string(name), std::move(file));
  return &inserted->second;
}

bool StoreService::may_add_file() const {
  std::set<std::string, std::less<>> names;
  std::error_code ec;
  // Counts the page files now in the folder together with held names that have or will have a
  // file. The set merges duplicates, so a file on disk that is also held counts once. A directory
  // read error ends the scan with whatever has been counted so far.
  for (std::filesystem::directory_iterator it(folder_.value(), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (is_page_file_name(name)) names.insert(std::move(name));
  }
  for (const auto& [name, file] : files_) {
    if (file.on_disk || !file.writing.empty() || !file.pending.empty()) names.insert(name);
  }
  return names.size() < kMaxStoreFiles;
}

Status StoreService::load(std::string_view name) {
  std::lock_guard<std::mutex> lock(mu_);
  Result<File*> file = open(name);
  if (!file) return fail(file.error());
  return {};
}

Result<StoreValue> StoreService::get(std::string_view name, std::string_view key) {
  std::lock_guard<std::mutex> lock(mu_);
  Result<File*> opened = open(name);
  if (!opened) return fail(opened.error());
  const File& file = *opened.value();
  // Layers are searched newest first, so a set that is not yet written shadows the durable value.
  for (const Entries* layer : {&file.pending, &file.writing, &file.durable}) {
    auto it = layer->find(key);
    if (it == layer->end()) continue;
    Result<Json> value = parse_json(it->second);
    if (!value) return fail("store " + std::string(name) + " does not hold a JSON object");
    return StoreValue{true, std::move(value.value())};
  }
  return StoreValue{false, Json()};
}

void StoreService::set(std::string_view name, std::string_view key, const Json& value, StoreDone done) {
  // Written before anything is taken: this is what may throw.
  std::string text = write_json(value);

  std::unique_lock<std::mutex> lock(mu_);
  Result<File*> opened = open(name);
  if (!opened) {
    lock.unlock();
    done(fail(opened.error()));
    return;
  }
  File& file = *opened.value();
  // Unlocks before calling done, so done may call back into the store without deadlocking on mu_.
  auto refuse = [&](int error) {
    std::string why = "cannot write " + path_of(name).string() + ": " + errno_text(error);
    lock.unlock();
    done(fail(std::move(why)));
  };
  if (key.size() > kMaxStoreKeyBytes || text.size() > kMaxStoreValueBytes) return refuse(EFBIG);

  const std::string* old = nullptr;
  for (const Entries* layer : {&file.pending, &file.writing, &file.durable}) {
    auto it = layer->find(key);
    if (it != layer->end()) {
      old = &it->second;
      break;
    }
  }
  // Swaps the old member's size for the new one. Example: entry_bytes 100, old member 10, new
  // member 16 gives 106, and the count stays the same.
  size_t bytes = file.entry_bytes + member_bytes(key, text) - (old != nullptr ? member_bytes(key, *old) : 0);
  size_t count = file.entry_count + (old != nullptr ? 0 : 1);
  // object_bytes adds the braces and commas: 106 bytes in 3 members give 2 + 106 + 2, which is
  // 110.
  if (object_bytes(bytes, count) > kMaxStoreFileBytes) return refuse(EFBIG);
  bool file_coming = file.on_disk || !file.writing.empty() || !file.pending.empty();
  // Only a file that would be created for the first time is checked against the folder count.
  if (!file_coming && !may_add_file()) return refuse(EDQUOT);

  // The writer starts on the first accepted set. If the thread cannot start, the set is refused
  // with EAGAIN before anything is taken.
  if (!writer_.joinable()) {
    try {
      writer_ = std::thread([this] { write_loop(); });
    } catch (const std::system_error&) {
      return refuse(EAGAIN);
    }
  }
  // From here pending, the totals and the waiter queue change together under the lock, so a get
  // afterwards sees this value.
  file.pending.insert_or_assign(std::string(key), std::move(text));
  file.entry_bytes = bytes;
  file.entry_count = count;
  waiters_.push_back({std::string(name), std::move(done)});
  ++unanswered_;
  lock.unlock();
  wake_.notify_one();
}

Status StoreService::set(std::string_view name, std::string_view key, Json value) {
  std::promise<Status> outcome;
  std::future<Status> answered = outcome.get_future();
  set(name, key, value, [&outcome](Status status) { outcome.set_value(std::move(status)); });
  // Blocks until done has run on the writer thread (or at once if the set was refused), so the
  // local promise outlives its use.
  return answered.get();
}

void StoreService::flush() {
  std::unique_lock<std::mutex> lock(mu_);
  // unanswered_ drops only after a batch's callbacks have run, so flush returns after the last
  // one.
  answered_.wait(lock, [this] { return unanswered_ == 0; });
}

void StoreService::write_loop() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    // Returns only when stopping and the queue is empty, so a stop still drains the sets already
    // queued.
    wake_.wait(lock, [this] { return stopping_ || !waiters_.empty(); });
    if (waiters_.empty()) return;

    // Every set taken so far goes into this write, each file written once.
    std::deque<Waiter> batch;
    batch.swap(waiters_);
    std::map<std::string_view, std::pair<File*, Status>> writes;
    for (const Waiter& waiter : batch) {
      // A file named by several waiters is swapped only once per batch. Its pending is then empty
      // and collects the sets taken during this write.
      auto [it, added] = writes.try_emplace(waiter.name, nullptr, Status());
      if (!added) continue;
      // A waiter is queued only after open has inserted its name, and nothing here erases from
      // files_, so the lookup finds the file.
      File& file = files_.find(waiter.name)->second;
      file.writing.swap(file.pending);
      it->second.first = &file;
    }
    // The text is built and written unlocked. Meanwhile set changes only pending, and writing and
    // durable change only under mu_.
    lock.unlock();

    for (auto& [name, write] : writes) {
      const File& file = *write.first;
      std::filesystem::path path = path_of(name);
      std::string text = "{";
      visit_layered(file.durable, file.writing, [&text](const std::string& key, const std::string& value) {
        if (text.size() > 1) text += ',';
        append_json_string(text, key);
        text += ':';
        text += value;
      });
      text += '}';
      // The bound was kept for each set as it was taken; an undone set can
      // bring back an older, larger value under a later one.
      if (text.size() > kMaxStoreFileBytes) {
        write.second = fail("cannot write " + path.string() + ": " + errno_text(EFBIG));
        continue;
      }
      Status made = ensure_folder(folder_.value());
      // A folder that cannot be made fails this file's write with that error.
      write.second = made ? write_file_atomically(path, text, sync_, file_sync_) : made;
    }

    lock.lock();
    for (auto& [name, write] : writes) {
      File& file = *write.first;
      if (write.second) {
        // On success the written values join durable; sets taken during the write stay layered
        // above them in pending.
        for (auto& [key, value] : file.writing) file.durable.insert_or_assign(key, std::move(value));
        file.on_disk = true;
      } else {
        // Undone: what is left is the file as it was and the sets taken since.
        file.entry_bytes = 0;
        file.entry_count = 0;
        // On failure writing is dropped, so the totals are recounted from durable and pending
        // alone.
        visit_layered(file.durable, file.pending, [&file](const std::string& key, const std::string& value) {
          file.entry_bytes += member_bytes(key, value);
          ++file.entry_count;
        });
      }
      file.writing.clear();
    }
    lock.unlock();
    // Callbacks run unlocked and in queue order, each getting the outcome of its own file.
    for (Waiter& waiter : batch) waiter.done(writes.find(waiter.name)->second.second);
    lock.lock();
    unanswered_ -= batch.size();
    answered_.notify_all();
  }
}

}  // namespace velloran
