/*
 * Tests StoreService, which keeps the page's JSON stores, one object per bare file name ending in
 * ".json", in a folder with mode 0700. A set changes the in-memory object at once and then writes
 * it compactly to a temporary file, which is synced and takes the old file's place before the
 * folder is synced. A set is answered only once it is durable, and a failed set is undone. The
 * tests pin the bounds on key, value, file size and file count, which names are served, what is
 * read from disk, and how sets taken during a running write are batched, answered and rolled back.
 */
#include "shell/store_service.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "shell/support/temp_dir.h"

namespace velloran {
namespace {

// Reads the whole file as bytes. A missing file gives an empty string, which later serves as
// "before" for a store not yet written.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The names the program gives the store, and one of its own that ends in
// ".json" so the list is seen at work beyond the suffix rule.
const std::vector<std::string> kCoreNames = {"codex-official-backup", "codex-active-account", "codex-operation.lock",
                                             "codex-operation-record", "webview", "core.json"};

class StoreServiceTest : public ::testing::Test {
 protected:
  // A nested folder that does not exist at first, so tests can see whether and when the service
  // creates it.
  std::filesystem::path folder() const { return dir_.path() / "share" / "com.vantiro.customer"; }
  // Counts regular files only, so a temporary file left behind shows up as an extra one.
  int regular_files() const {
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder())) files += entry.is_regular_file();
    return files;
  }
  testing::TempDir dir_;
};

// Loading a missing file creates nothing. The first set creates the folder with mode 0700, and a
// second service over the same folder reads both values back, the number 1.5 written as it was
// given.
TEST_F(StoreServiceTest, SetIsWrittenAtOnceAndAnotherProcessReadsIt) {
  StoreService store(folder(), kCoreNames);
  ASSERT_TRUE(store.load("customer-session.json").ok());
  EXPECT_FALSE(std::filesystem::exists(folder())) << "nothing is written before the first set";
  ASSERT_TRUE(store.set("customer-session.json", "device-id", "0b8d4a1e-2f0c-4c55-9d7e-3b1a6c2e9f00").ok());
  ASSERT_TRUE(store.set("customer-session.json", "accounts", Json::parse(R"([{"id":"a","usage":{"quota":1.5}}])")).ok());

  // A new service stands for the next start of the program.
  StoreService next(folder(), kCoreNames);
  Result<StoreValue> id = next.get("customer-session.json", "device-id");
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_TRUE(id->exists);
  EXPECT_EQ(id->value, "0b8d4a1e-2f0c-4c55-9d7e-3b1a6c2e9f00");
  Result<StoreValue> accounts = next.get("customer-session.json", "accounts");
  ASSERT_TRUE(accounts.ok());
  EXPECT_EQ(write_json(accounts->value), R"([{"id":"a","usage":{"quota":1.5}}])");

  struct stat st {};
  ASSERT_EQ(::stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(regular_files(), 1) << "no temporary files are left behind";
}

// Once a name is loaded its object stays in memory, so the removed file goes unnoticed and k is
// still there.
TEST_F(StoreServiceTest, SecondLoadGivesTheSameStore) {
  StoreService store(folder(), kCoreNames);
  ASSERT_TRUE(store.load("customer-session.json").ok());
  ASSERT_TRUE(store.set("customer-session.json", "k", 1).ok());
  // Changed behind the store's back: a second load does not read the file again.
  std::filesystem::remove(folder() / "customer-session.json");
  ASSERT_TRUE(store.load("customer-session.json").ok());
  EXPECT_TRUE(store.get("customer-session.json", "k")->exists);
}

// A missing key gives exists false with a null value; a key stored as null gives exists true. set
// works here with no load before it.
TEST_F(StoreServiceTest, AbsentKeyHasNoValueButStoredNullDoes) {
  StoreService store(folder(), kCoreNames);
  ASSERT_TRUE(store.set("customer-session.json", "nothing", nullptr).ok());
  Result<StoreValue> absent = store.get("customer-session.json", "product-tour");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->exists);
  EXPECT_TRUE(absent->value.is_null());
  Result<StoreValue> stored_null = store.get("customer-session.json", "nothing");
  EXPECT_TRUE(stored_null->exists);
}

// Names with a separator, names of dots only, the empty name and a name holding NUL are refused by
// load, set and get alike, and nothing is created outside the folder. Names that merely contain
// dots still pass is_bare_file_name.
TEST_F(StoreServiceTest, OnlyBareFileNamesAreAccepted) {
  StoreService store(folder(), kCoreNames);
  // The explicit length 3 keeps the NUL inside the name.
  const std::string refused[] = {"../x", "/etc/x", "a/b", "..", ".", "", std::string("a\0b", 3), "x/"};
  for (const std::string& name : refused) {
    EXPECT_FALSE(store.load(name).ok()) << name;
    EXPECT_FALSE(store.set(name, "k", 1).ok()) << name;
    EXPECT_FALSE(store.get(name, "k").ok()) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "x"));
  for (const char* name : {"customer-session.json", "..json", ".hidden", "a..b"}) {
    EXPECT_TRUE(is_bare_file_name(name)) << name;
  }
}

// A served name ends in lower-case ".json", has something before it, and is not in the core list.
// Every refusal uses the same message and creates no file; each served file holds exactly
// {"k":"v"}.
TEST_F(StoreServiceTest, ServesThePagesOwnJsonFilesOnly) {
  struct Case {
    std::string name;
    bool served;
  };
  const Case cases[] = {
      {"customer-session.json", true},   {"settings.json", true},          {"a.b.json", true},
      {"codex-active-account", false},   {"codex-official-backup", false}, {"codex-operation.lock", false},
      {"codex-operation-record", false}, {"webview", false},               {"core.json", false},
      {"customer-session", false},       {"customer-session.JSON", false}, {".json", false},
      {"customer-session.json.bak", false}, {"x.json/", false},          {"../x.json", false},
  };
  for (const Case& c : cases) {
    StoreService store(folder(), kCoreNames);
    Status set = store.set(c.name, "k", "v");
    EXPECT_EQ(set.ok(), c.served) << c.name;
    EXPECT_EQ(store.load(c.name).ok(), c.served) << c.name;
    EXPECT_EQ(store.get(c.name, "k").ok(), c.served) << c.name;
    if (!c.served) {
      EXPECT_EQ(set.error(), "store path must be a plain file name") << c.name;
      EXPECT_FALSE(std::filesystem::exists(folder() / c.name)) << c.name;
    } else {
      EXPECT_EQ(read_all(folder() / c.name), R"({"k":"v"})") << c.name;
    }
  }
}

// The value bound counts compact JSON text and is inclusive. Each oversized value is refused under
// both an existing and a new key, leaving file, memory and file count unchanged: one more
// character, the same text inside an array, and an object whose two halves plus keys and
// punctuation exceed the bound.
TEST_F(StoreServiceTest, ValueAboveOneMebibyteIsRefusedBeforeAnythingIsWritten) {
  StoreService store(folder(), kCoreNames);
  // A string's JSON text is its characters and two quotes.
  std::string largest(kMaxStoreValueBytes - 2, 'x');
  ASSERT_TRUE(store.set("customer-session.json", "k", largest).ok());
  std::string before = read_all(folder() / "customer-session.json");

  const Json too_large[] = {Json(largest + "x"), Json::array({largest, 1}),
                            Json::object({{"a", std::string(kMaxStoreValueBytes / 2, 'a')},
                                          {"b", std::string(kMaxStoreValueBytes / 2, 'b')}})};
  for (const Json& value : too_large) {
    Status set = store.set("customer-session.json", "k", value);
    EXPECT_EQ(set.error(), "cannot write " + (folder() / "customer-session.json").string() + ": File too large");
    EXPECT_FALSE(store.set("customer-session.json", "other", value).ok());
  }
  EXPECT_EQ(read_all(folder() / "customer-session.json"), before);
  EXPECT_EQ(store.get("customer-session.json", "k")->value, largest);
  EXPECT_FALSE(store.get("customer-session.json", "other")->exists);
  EXPECT_EQ(regular_files(), 1);

  // For a new service, the size check comes before the folder is created.
  StoreService fresh(dir_.path() / "fresh", kCoreNames);
  EXPECT_FALSE(fresh.set("customer-session.json", "k", largest + "x").ok());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "fresh")) << "not even the folder is made";
}

// The folder sync the next store sees, and the folders it was asked for.
int g_folder_sync_error = 0;
std::vector<std::filesystem::path> g_synced_folders;
// Returns an errno value, 0 meaning success, like the real sync_folder.
int fake_folder_sync(const std::filesystem::path& folder) {
  g_synced_folders.push_back(folder);
  return g_folder_sync_error;
}

// The third constructor argument replaces the folder sync, which runs once per set on the store's
// folder. When it fails with EIO the set reports that error's text, and memory goes back to the
// previous value.
TEST_F(StoreServiceTest, FailedFolderSyncFailsTheSet) {
  g_synced_folders.clear();
  g_folder_sync_error = 0;
  StoreService store(folder(), kCoreNames, fake_folder_sync);
  ASSERT_TRUE(store.set("customer-session.json", "k", 1).ok());
  EXPECT_EQ(g_synced_folders, std::vector<std::filesystem::path>{folder()});

  g_folder_sync_error = EIO;
  Status set = store.set("customer-session.json", "k", 2);
  EXPECT_EQ(set.error(), "cannot write " + (folder() / "customer-session.json").string() + ": Input/output error");
  EXPECT_EQ(store.get("customer-session.json", "k")->value, 1) << "a set that failed is not kept";
  g_folder_sync_error = 0;

  // The real sync reports a folder it cannot open.
  EXPECT_EQ(sync_folder(folder()), 0);
  EXPECT_EQ(sync_folder(dir_.path() / "missing"), ENOENT);
}

// A value `depth` arrays deep around a string, `bytes` long as compact JSON.
Json nested_value(int depth, size_t bytes) {
  // Each array level adds "[" and "]", and the string adds its two quotes, so the string gets
  // bytes - 2 - 2*depth characters; for example depth 2 and 10 bytes give [["nnnn"]].
  Json value = std::string(bytes - 2 - 2 * static_cast<size_t>(depth), 'n');
  for (int i = 0; i < depth; ++i) value = Json::array({std::move(value)});
  return value;
}

// Key, value and file bounds are inclusive and counted in bytes of compact JSON. Each case starts
// from no folder, filled to room bytes below the file bound unless room is SIZE_MAX. A refused set
// leaves file, memory and, for an empty store, even the folder untouched.
TEST_F(StoreServiceTest, BoundsAreKeptBeforeAnythingIsWritten) {
  const std::string path = (folder() / "customer-session.json").string();
  const std::string too_large = "cannot write " + path + ": File too large";
  // A store value of `bytes` as compact JSON: a string and its two quotes.
  auto text_of = [](size_t bytes) { return Json(std::string(bytes - 2, 'v')); };
  // Fills the file up to `room` bytes below the bound under keys f0, f1, ….
  auto fill_to = [&](StoreService& store, size_t room) {
    // file starts at 2 for {}. Each member costs its key, two quotes and a colon, plus a comma
    // after the first, and values are capped at the value bound, the last one sized to land
    // exactly on target. For example, target 20 and key f0 give a member cost of 5 and a value of
    // 13, which is {"f0":"vvvvvvvvvvv"}.
    const size_t target = kMaxStoreFileBytes - room;
    size_t file = 2;  // {}
    for (int i = 0; file < target; ++i) {
      std::string key = "f" + std::to_string(i);
      size_t member = key.size() + 3 + (i > 0 ? 1 : 0);  // "key": and the comma
      size_t value = std::min(kMaxStoreValueBytes, target - file - member);
      ASSERT_TRUE(store.set("customer-session.json", key, text_of(value)).ok());
      file += member + value;
    }
  };
  std::string two_byte_key;
  // 512 repetitions of a two-byte UTF-8 sequence make a key of 1024 bytes in 512 characters, as
  // the case labels say; the bound is counted in bytes.
  for (int i = 0; i < 512; ++i) two_byte_key += "\xc3\xa9";
  struct Case {
    const char* what;
    size_t room;  // bytes left below the file bound before the set; SIZE_MAX: an empty store
    std::string key;
    Json value;
    bool stored;
  };
  const Case cases[] = {
      {"key of 1 KiB", SIZE_MAX, std::string(kMaxStoreKeyBytes, 'k'), 1, true},
      {"key one byte above", SIZE_MAX, std::string(kMaxStoreKeyBytes + 1, 'k'), 1, false},
      {"key of 1 KiB in 512 characters", SIZE_MAX, two_byte_key, 1, true},
      {"key of 513 characters, one byte above", SIZE_MAX, two_byte_key + "k", 1, false},
      {"value of 1 MiB", SIZE_MAX, "k", text_of(kMaxStoreValueBytes), true},
      {"value one byte above", SIZE_MAX, "k", text_of(kMaxStoreValueBytes + 1), false},
      {"value of 1 MiB nested 200 deep", SIZE_MAX, "k", nested_value(200, kMaxStoreValueBytes), true},
      {"nested 200 deep, one byte above", SIZE_MAX, "k", nested_value(200, kMaxStoreValueBytes + 1), false},
      // ,"k":1 is six bytes.
      {"file reaching its bound exactly", 6, "k", 1, true},
      {"file one byte above its bound", 5, "k", 1, false},
  };
  for (const Case& c : cases) {
    // Removing the folder before each case lets the refused empty-store cases check that no folder
    // was ever made.
    std::filesystem::remove_all(folder());
    StoreService store(folder(), kCoreNames);
    if (c.room != SIZE_MAX) fill_to(store, c.room);
    std::string before = read_all(folder() / "customer-session.json");

    Status set = store.set("customer-session.json", c.key, c.value);
    std::string after = read_all(folder() / "customer-session.json");
    if (c.stored) {
      ASSERT_TRUE(set.ok()) << c.what << ": " << set.error();
      EXPECT_EQ(store.get("customer-session.json", c.key)->value, c.value) << c.what;
      EXPECT_LE(after.size(), kMaxStoreFileBytes) << c.what;
      EXPECT_EQ(parse_json(after)->at(c.key), c.value) << c.what;
      // Stored as compact text: the nesting adds nothing to the file.
      EXPECT_EQ(after.size(), before.size() + (before.size() > 2 ? 1 : 0) + write_json(Json(c.key)).size() + 1 +
                                  write_json(c.value).size() + (before.empty() ? 2 : 0))
          << c.what;
    } else {
      EXPECT_EQ(set.error(), too_large) << c.what;
      EXPECT_EQ(after, before) << c.what;
      EXPECT_FALSE(store.get("customer-session.json", c.key)->exists) << c.what;
      if (c.room == SIZE_MAX) EXPECT_FALSE(std::filesystem::exists(folder())) << c.what << ": not even the folder";
    }
  }
}

// The file bound is checked against the file as it would be after the set, so replacing a key
// counts only its new value. Three values at the value bound leave no room for a fourth key, but b
// can be rewritten, and shrinking b makes room for d.
TEST_F(StoreServiceTest, ReplacingALargeValueIsMeasuredWithoutTheOldOne) {
  StoreService store(folder(), kCoreNames);
  Json large(std::string(kMaxStoreValueBytes - 2, 'v'));
  for (const char* key : {"a", "b", "c"}) ASSERT_TRUE(store.set("customer-session.json", key, large).ok());
  // A fourth value of 1 MiB does not fit beside the three, but each of them
  // may be set again as often as the page likes.
  EXPECT_FALSE(store.set("customer-session.json", "d", large).ok());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(store.set("customer-session.json", "b", large).ok());
  EXPECT_TRUE(store.set("customer-session.json", "b", 1).ok());
  EXPECT_TRUE(store.set("customer-session.json", "d", large).ok()) << "room made by the smaller value";
}

// The file count includes served store files found on disk from an earlier run; the core file and
// the temporary-looking name are not counted. Existing files stay writable, and a load or get of a
// missing name is not refused here.
TEST_F(StoreServiceTest, NoMoreThanTheBoundOfFilesCountingThoseOfEarlierRuns) {
  const std::string quota = ": Disk quota exceeded";
  {
    StoreService store(folder(), kCoreNames);
    for (size_t i = 0; i + 1 < kMaxStoreFiles; ++i) {
      ASSERT_TRUE(store.set("page-" + std::to_string(i) + ".json", "k", 1).ok()) << i;
    }
  }
  // The next run finds them on disk; a core file and temporary files are not counted.
  { std::ofstream(folder() / "core.json") << "{}"; }
  { std::ofstream(folder() / "page-0.json.Ab12Cd") << "{}"; }
  StoreService store(folder(), kCoreNames);
  ASSERT_TRUE(store.set("settings.json", "k", 1).ok());
  Status refused = store.set("one-more.json", "k", 1);
  // kMaxStoreFiles - 1 files from the first run plus settings.json reach the bound, so
  // one-more.json is refused with EDQUOT's text.
  EXPECT_EQ(refused.error(), "cannot write " + (folder() / "one-more.json").string() + quota);
  EXPECT_FALSE(std::filesystem::exists(folder() / "one-more.json"));
  // Loading or reading a missing file makes none and is not refused.
  EXPECT_TRUE(store.load("one-more.json").ok());
  EXPECT_FALSE(store.get("one-more.json", "k")->exists);
  // The files there can still be written.
  EXPECT_TRUE(store.set("page-3.json", "k", 2).ok());
  EXPECT_TRUE(store.set("settings.json", "k", 2).ok());
  // The folder holds kMaxStoreFiles store files plus core.json and the temporary-looking file,
  // hence the + 2.
  EXPECT_EQ(regular_files(), static_cast<int>(kMaxStoreFiles) + 2);
}

// The file sync the next store sees: how often it ran, and its answer.
std::atomic<int> g_file_syncs{0};
std::atomic<int> g_file_sync_error{0};
// Counts each call and, unless an error is set, passes on to the real sync_file, so successful
// writes stay durable. The counters are atomic because the sync may run on the store's writer
// rather than on the test thread.
int fake_file_sync(int fd) {
  ++g_file_syncs;
  if (g_file_sync_error != 0) return g_file_sync_error;
  return sync_file(fd);
}

// The fourth constructor argument replaces the file sync, which runs once per set. A failed sync
// fails the set, keeps the old value both in memory and on disk, and removes the temporary file.
TEST_F(StoreServiceTest, FailedFileSyncFailsTheSetAndLeavesNoTemporary) {
  g_file_syncs = 0;
  g_file_sync_error = 0;
  StoreService store(folder(), kCoreNames, sync_folder, fake_file_sync);
  ASSERT_TRUE(store.set("customer-session.json", "k", 1).ok());
  EXPECT_EQ(g_file_syncs.load(), 1) << "the file is synced before it replaces the old one";

  g_file_sync_error = EIO;
  Status set = store.set("customer-session.json", "k", 2);
  EXPECT_EQ(set.error(), "cannot write " + (folder() / "customer-session.json").string() + ": Input/output error");
  EXPECT_EQ(store.get("customer-session.json", "k")->value, 1);
  EXPECT_EQ(read_all(folder() / "customer-session.json"), R"({"k":1})");
  EXPECT_EQ(regular_files(), 1);
  g_file_sync_error = 0;
  // sync_file reports EBADF for an invalid descriptor.
  EXPECT_EQ(sync_file(-1), EBADF);
}

// A folder sync that holds the writer until the test lets it go, failing the
// first `g_failures` times.
struct Gate {
  // entered counts writers that have reached the sync, open releases them, and failures is how
  // many of the coming syncs return EIO.
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int entered = 0;
  int failures = 0;
};
// Points at the current fixture's gate; set in GatedStoreTest's constructor and cleared in its
// destructor after the gate is opened.
Gate* g_gate = nullptr;
int gated_folder_sync(const std::filesystem::path& folder) {
  // The writer counts itself and notifies before it blocks, under the same mutex, so
  // writer_entered sees each arrival.
  std::unique_lock<std::mutex> lock(g_gate->mu);
  ++g_gate->entered;
  g_gate->cv.notify_all();
  g_gate->cv.wait(lock, [] { return g_gate->open; });
  if (g_gate->failures > 0) {
    --g_gate->failures;
    return EIO;
  }
  return sync_folder(folder);
}

// Holds the store's writer inside its folder sync so tests can take sets while a write is in
// flight. The destructor opens the gate before it clears g_gate, so a writer still waiting is let
// go.
class GatedStoreTest : public StoreServiceTest {
 protected:
  GatedStoreTest() { g_gate = &gate_; }
  ~GatedStoreTest() override {
    open_gate();
    g_gate = nullptr;
  }
  void open_gate() {
    std::lock_guard<std::mutex> lock(gate_.mu);
    gate_.open = true;
    gate_.cv.notify_all();
  }
  int entered() {
    std::lock_guard<std::mutex> lock(gate_.mu);
    return gate_.entered;
  }
  bool writer_entered(int times) {
    std::unique_lock<std::mutex> lock(gate_.mu);
    // Waits up to ten seconds and returns false on timeout, so an ASSERT fails instead of the test
    // hanging.
    return gate_.cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate_.entered >= times; });
  }
  // Sets without waiting; the outcomes arrive in `answers`, in the order answered.
  void set(StoreService& store, const std::string& name, const std::string& key, Json value) {
    // Each outcome is recorded as "key ok" or "key <error>". The callback may run on the writer,
    // hence the mutex.
    store.set(name, key, value, [this, key](Status status) {
      std::lock_guard<std::mutex> lock(answers_mu_);
      answers_.push_back(key + (status ? " ok" : " " + status.error()));
      answers_cv_.notify_all();
    });
  }
  std::vector<std::string> answers(size_t count) {
    std::unique_lock<std::mutex> lock(answers_mu_);
    // Returns whatever has arrived after at most ten seconds, so a missing answer shows up as a
    // short list rather than a hang.
    answers_cv_.wait_for(lock, std::chrono::seconds(10), [&] { return answers_.size() >= count; });
    return answers_;
  }

  Gate gate_;
  std::mutex answers_mu_;
  std::condition_variable answers_cv_;
  std::vector<std::string> answers_;
};

TEST_F(GatedStoreTest, SetsWhileAWriteRunsShareTheNextWriteAndAreAnsweredInOrder) {
  // The gate starts closed, so the write for "first" stops inside its folder sync.
  StoreService store(folder(), kCoreNames, gated_folder_sync);
  set(store, "customer-session.json", "first", 1);
  ASSERT_TRUE(writer_entered(1));
  // The writer is held in the middle of its write; the caller is not.
  for (int i = 0; i < 100; ++i) set(store, i % 2 ? "customer-session.json" : "settings.json", "k" + std::to_string(i), i);
  EXPECT_TRUE(answers(0).empty()) << "no set is answered before it is durable";
  // A get sees every set taken before it, written or not.
  EXPECT_EQ(store.get("settings.json", "k98")->value, 98);
  EXPECT_EQ(store.get("customer-session.json", "first")->value, 1);
  open_gate();

  std::vector<std::string> got = answers(101);
  std::vector<std::string> expected = {"first ok"};
  for (int i = 0; i < 100; ++i) expected.push_back("k" + std::to_string(i) + " ok");
  EXPECT_EQ(got, expected);
  EXPECT_EQ(entered(), 3) << "one write for the first set, then one for each file of all the others";
  StoreService next(folder(), kCoreNames);
  EXPECT_EQ(next.get("customer-session.json", "k99")->value, 99);
  EXPECT_EQ(next.get("settings.json", "k0")->value, 0);
}

// The held write, for a = "lost", fails once. Only that set is answered with the error. b and the
// later a were taken during the held write, so they go to the next one and succeed, and undoing
// "lost" does not overwrite "later" in memory or on disk.
TEST_F(GatedStoreTest, FailedWriteUndoesItsSetsButNotTheLaterOnes) {
  gate_.failures = 1;
  StoreService store(folder(), kCoreNames, gated_folder_sync);
  set(store, "customer-session.json", "a", "lost");
  ASSERT_TRUE(writer_entered(1));
  set(store, "customer-session.json", "b", "kept");
  set(store, "customer-session.json", "a", "later");
  EXPECT_EQ(store.get("customer-session.json", "a")->value, "later");
  open_gate();
  std::vector<std::string> got = answers(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "a cannot write " + (folder() / "customer-session.json").string() + ": Input/output error");
  EXPECT_EQ(got[1], "b ok");
  EXPECT_EQ(got[2], "a ok");
  EXPECT_EQ(store.get("customer-session.json", "a")->value, "later");
  EXPECT_EQ(parse_json(read_all(folder() / "customer-session.json")).value(), (Json{{"a", "later"}, {"b", "kept"}}));
}

TEST_F(GatedStoreTest, SetPastTheFileBoundIsRefusedAtOnceAndAlone) {
  gate_.open = true;
  StoreService store(folder(), kCoreNames, gated_folder_sync);
  Json large(std::string(kMaxStoreValueBytes - 2, 'v'));
  for (const char* key : {"a", "b", "c"}) ASSERT_TRUE(store.set("customer-session.json", key, large).ok());
  gate_.open = false;
  set(store, "customer-session.json", "first", 1);
  // The three earlier writes each passed the gate once, so the fourth entry is the write for
  // "first".
  ASSERT_TRUE(writer_entered(4));
  // Taken while a write runs: the one past the bound is answered before the
  // write ends, and the set beside it is written.
  set(store, "customer-session.json", "d", large);
  set(store, "customer-session.json", "small", 2);
  EXPECT_EQ(answers(1), std::vector<std::string>{"d cannot write " + (folder() / "customer-session.json").string() +
                                                 ": File too large"});
  open_gate();
  // d, refused before the write ended, is followed by "first" and then by small from the next
  // batch.
  EXPECT_EQ(answers(3), (std::vector<std::string>{answers(1)[0], "first ok", "small ok"}));
}

TEST_F(GatedStoreTest, UndoneSetCannotCarryTheFilePastItsBound) {
  gate_.open = true;
  StoreService store(folder(), kCoreNames, gated_folder_sync);
  Json large(std::string(kMaxStoreValueBytes - 2, 'v'));
  for (const char* key : {"a", "b", "c"}) ASSERT_TRUE(store.set("customer-session.json", key, large).ok());
  std::string before = read_all(folder() / "customer-session.json");
  // "a" shrinks, which makes room for "d"; then the write of "a" fails, and
  // with the old "a" back, "d" no longer fits.
  gate_.open = false;
  gate_.failures = 1;
  set(store, "customer-session.json", "a", 1);
  ASSERT_TRUE(writer_entered(4));
  set(store, "customer-session.json", "d", large);
  open_gate();
  std::vector<std::string> got = answers(2);
  const std::string path = (folder() / "customer-session.json").string();
  EXPECT_EQ(got, (std::vector<std::string>{"a cannot write " + path + ": Input/output error",
                                           "d cannot write " + path + ": File too large"}));
  // d never reached the disk or memory, and a is back to its large value.
  EXPECT_LE(std::filesystem::file_size(path), kMaxStoreFileBytes);
  EXPECT_FALSE(store.get("customer-session.json", "d")->exists);
  EXPECT_EQ(store.get("customer-session.json", "a")->value, large);
}

// A file holding broken JSON, a non-object or nothing at all fails load. A set on it fails as well
// and leaves the file byte for byte as it was.
TEST_F(StoreServiceTest, UnreadableStoreIsReportedAndLeftAsItIs) {
  const std::string contents[] = {"{not json", "[1,2]", "\"text\"", ""};
  for (const std::string& text : contents) {
    std::filesystem::create_directories(folder());
    { std::ofstream(folder() / "customer-session.json", std::ios::binary) << text; }
    StoreService store(folder(), kCoreNames);
    EXPECT_FALSE(store.load("customer-session.json").ok()) << text;
    EXPECT_FALSE(store.set("customer-session.json", "k", 1).ok()) << text;
    EXPECT_EQ(read_all(folder() / "customer-session.json"), text);
  }
}

// The error of a failed outcome, or "ok".
template <class Outcome>
std::string error_of(const Outcome& outcome) {
  // Works for both Status and Result, which both provide ok() and error().
  return outcome.ok() ? "ok" : outcome.error();
}

// A store file of `bytes` in all: {"k":"vvv…"}.
std::string object_text(size_t bytes) { return R"({"k":")" + std::string(bytes - 8, 'v') + R"("})"; }

// Load reads only a regular file of at most kMaxStoreFileBytes. Links, even to a missing file,
// folders and FIFOs are refused with the matching errno text. The same refusal repeats for get and
// set, the entry on disk is left as it was, and the link's target outside the folder stays
// untouched.
TEST_F(StoreServiceTest, OnlyARegularFileWithinTheBoundIsRead) {
  const std::string name = "customer-session.json";
  const std::filesystem::path file = folder() / name;
  const std::filesystem::path elsewhere = dir_.path() / "elsewhere.json";
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* error;  // nullptr: read
  };
  const Case cases[] = {
      {"file at the bound", [&] { std::ofstream(file, std::ios::binary) << object_text(kMaxStoreFileBytes); }, nullptr},
      {"file one byte above the bound",
       [&] { std::ofstream(file, std::ios::binary) << object_text(kMaxStoreFileBytes + 1); }, ": File too large"},
      // An old run's pretty-printed store, far above the bound.
      {"file of 16 MiB",
       [&] { std::ofstream(file, std::ios::binary) << object_text(size_t{16} << 20); }, ": File too large"},
      {"link to a store file",
       [&] {
         std::ofstream(elsewhere, std::ios::binary) << R"({"k":"elsewhere"})";
         std::filesystem::create_symlink(elsewhere, file);
       },
       ": Too many levels of symbolic links"},
      {"link to nothing", [&] { std::filesystem::create_symlink(dir_.path() / "missing.json", file); },
       ": Too many levels of symbolic links"},
      {"folder", [&] { std::filesystem::create_directory(file); }, ": Not a regular file"},
      // Opened without waiting for a writer: nothing ever writes to it.
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, ": Not a regular file"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    c.make();
    // The entry type is recorded before the load, to check that it is unchanged afterwards;
    // contents are compared only for a regular file.
    auto status = std::filesystem::symlink_status(file).type();
    std::string before = status == std::filesystem::file_type::regular ? read_all(file) : "";

    StoreService store(folder(), kCoreNames);
    // The load runs on another thread with a ten-second limit, so a load that blocks opening the
    // FIFO fails its case instead of hanging the suite.
    std::future<Status> loading = std::async(std::launch::async, [&] { return store.load(name); });
    if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Held in open() by the FIFO: a writer that comes and goes lets it go.
      int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << c.what << ": the load waits";
      loading.wait();
      continue;  // a get or set would wait again
    }
    Status loaded = loading.get();
    if (c.error == nullptr) {
      ASSERT_TRUE(loaded.ok()) << c.what << ": " << loaded.error();
      // The fixed {"k":""} takes 8 bytes, so at the bound the value has kMaxStoreFileBytes - 8
      // characters.
      EXPECT_EQ(store.get(name, "k")->value.get<std::string>().size(), kMaxStoreFileBytes - 8) << c.what;
      continue;
    }
    // Read errors name only the store file, while write errors give the full path.
    const std::string refused = "cannot read store " + name + c.error;
    EXPECT_EQ(error_of(loaded), refused) << c.what;
    EXPECT_EQ(error_of(store.get(name, "k")), refused) << c.what;
    EXPECT_EQ(error_of(store.set(name, "k", 1)), refused) << c.what;
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), status) << c.what << ": left as it was";
    if (status == std::filesystem::file_type::regular) {
      EXPECT_EQ(read_all(file), before) << c.what;
    }
  }
  EXPECT_EQ(read_all(elsewhere), R"({"k":"elsewhere"})");
}

// Every name the service holds counts toward kMaxStoreFiles, including the empty ones left by
// loading or reading a missing file. One set and kMaxStoreFiles - 1 missing names fill it, after
// which a new name is refused for load, get and set alike, even once a file of that name exists.
TEST_F(StoreServiceTest, NamesHeldInMemoryAreBoundedLikeFiles) {
  StoreService store(folder(), kCoreNames);
  ASSERT_TRUE(store.set("customer-session.json", "k", 1).ok());
  // Each load or get of a missing file holds its name, empty; so does a set.
  for (size_t i = 1; i < kMaxStoreFiles; ++i) {
    std::string name = "missing-" + std::to_string(i) + ".json";
    ASSERT_TRUE(i % 2 ? store.load(name).ok() : store.get(name, "k").ok()) << name;
  }
  const std::string name = "one-more.json";
  const std::string refused = "cannot write " + (folder() / name).string() + ": Disk quota exceeded";
  EXPECT_EQ(error_of(store.load(name)), refused);
  EXPECT_EQ(error_of(store.get(name, "k")), refused);
  EXPECT_EQ(error_of(store.set(name, "k", 1)), refused);
  // Held even though a file of its own is on disk: it is not read.
  { std::ofstream(folder() / name) << R"({"k":1})"; }
  EXPECT_EQ(error_of(store.load(name)), refused);
  // The names already held still answer.
  EXPECT_TRUE(store.set("missing-1.json", "k", 2).ok());
  EXPECT_EQ(store.get("missing-2.json", "k")->exists, false);
  EXPECT_EQ(store.get("customer-session.json", "k")->value, 1);
  // customer-session.json, missing-1.json, written by its set, and one-more.json, written by the
  // test itself, make three.
  EXPECT_EQ(regular_files(), 3);
}

// When the new file cannot take the old one's place, the set fails, memory keeps 1, and the
// temporary is removed, so no regular file is left.
TEST_F(StoreServiceTest, FailedWriteKeepsThePreviousContent) {
  StoreService store(folder(), kCoreNames);
  ASSERT_TRUE(store.set("customer-session.json", "k", 1).ok());
  // A non-empty folder in the file's place cannot be replaced, even by root.
  std::filesystem::remove(folder() / "customer-session.json");
  std::filesystem::create_directories(folder() / "customer-session.json" / "inside");
  EXPECT_FALSE(store.set("customer-session.json", "k", 2).ok());
  EXPECT_EQ(store.get("customer-session.json", "k")->value, 1);
  EXPECT_EQ(regular_files(), 0) << "the temporary file is removed";
}

TEST_F(StoreServiceTest, UnknownFolderFails) {
  // A service built from a failed folder result refuses load and set.
  StoreService store(fail("no folder"), kCoreNames);
  EXPECT_FALSE(store.load("customer-session.json").ok());
  EXPECT_FALSE(store.set("customer-session.json", "k", 1).ok());
}

}  // namespace
}  // namespace velloran
