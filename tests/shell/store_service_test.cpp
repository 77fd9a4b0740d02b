#include "shell/store_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "shell/support/temp_dir.h"

namespace velloran {
namespace {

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
  std::filesystem::path folder() const { return dir_.path() / "share" / "com.vantiro.customer"; }
  int regular_files() const {
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder())) files += entry.is_regular_file();
    return files;
  }
  testing::TempDir dir_;
};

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

TEST_F(StoreServiceTest, SecondLoadGivesTheSameStore) {
  StoreService store(folder(), kCoreNames);
  ASSERT_TRUE(store.load("customer-session.json").ok());
  ASSERT_TRUE(store.set("customer-session.json", "k", 1).ok());
  // Changed behind the store's back: a second load does not read the file again.
  std::filesystem::remove(folder() / "customer-session.json");
  ASSERT_TRUE(store.load("customer-session.json").ok());
  EXPECT_TRUE(store.get("customer-session.json", "k")->exists);
}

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

TEST_F(StoreServiceTest, OnlyBareFileNamesAreAccepted) {
  StoreService store(folder(), kCoreNames);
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
      EXPECT_EQ(read_all(folder() / c.name), "{\n  \"k\": \"v\"\n}") << c.name;
    }
  }
}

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

  StoreService fresh(dir_.path() / "fresh", kCoreNames);
  EXPECT_FALSE(fresh.set("customer-session.json", "k", largest + "x").ok());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "fresh")) << "not even the folder is made";
}

// The folder sync the next store sees, and the folders it was asked for.
int g_folder_sync_error = 0;
std::vector<std::filesystem::path> g_synced_folders;
int fake_folder_sync(const std::filesystem::path& folder) {
  g_synced_folders.push_back(folder);
  return g_folder_sync_error;
}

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
  StoreService store(fail("no folder"), kCoreNames);
  EXPECT_FALSE(store.load("customer-session.json").ok());
  EXPECT_FALSE(store.set("customer-session.json", "k", 1).ok());
}

}  // namespace
}  // namespace velloran
