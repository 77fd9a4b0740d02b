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

class StoreServiceTest : public ::testing::Test {
 protected:
  std::filesystem::path folder() const { return dir_.path() / "share" / "com.vantiro.customer"; }
  testing::TempDir dir_;
};

TEST_F(StoreServiceTest, SetIsWrittenAtOnceAndAnotherProcessReadsIt) {
  StoreService store(folder());
  ASSERT_TRUE(store.load("customer-session.json").ok());
  EXPECT_FALSE(std::filesystem::exists(folder())) << "nothing is written before the first set";
  ASSERT_TRUE(store.set("customer-session.json", "device-id", "0b8d4a1e-2f0c-4c55-9d7e-3b1a6c2e9f00").ok());
  ASSERT_TRUE(store.set("customer-session.json", "accounts", Json::parse(R"([{"id":"a","usage":{"quota":1.5}}])")).ok());

  // A new service stands for the next start of the program.
  StoreService next(folder());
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
  // No temporary files are left behind.
  int files = 0;
  for (auto& entry : std::filesystem::directory_iterator(folder())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(StoreServiceTest, SecondLoadGivesTheSameStore) {
  StoreService store(folder());
  ASSERT_TRUE(store.load("customer-session.json").ok());
  ASSERT_TRUE(store.set("customer-session.json", "k", 1).ok());
  // Changed behind the store's back: a second load does not read the file again.
  std::filesystem::remove(folder() / "customer-session.json");
  ASSERT_TRUE(store.load("customer-session.json").ok());
  EXPECT_TRUE(store.get("customer-session.json", "k")->exists);
}

TEST_F(StoreServiceTest, AbsentKeyHasNoValueButStoredNullDoes) {
  StoreService store(folder());
  ASSERT_TRUE(store.set("customer-session.json", "nothing", nullptr).ok());
  Result<StoreValue> absent = store.get("customer-session.json", "product-tour");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->exists);
  EXPECT_TRUE(absent->value.is_null());
  Result<StoreValue> stored_null = store.get("customer-session.json", "nothing");
  EXPECT_TRUE(stored_null->exists);
}

TEST_F(StoreServiceTest, OnlyBareFileNamesAreAccepted) {
  StoreService store(folder());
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

TEST_F(StoreServiceTest, UnreadableStoreIsReportedAndLeftAsItIs) {
  const std::string contents[] = {"{not json", "[1,2]", "\"text\"", ""};
  for (const std::string& text : contents) {
    std::filesystem::create_directories(folder());
    { std::ofstream(folder() / "customer-session.json", std::ios::binary) << text; }
    StoreService store(folder());
    EXPECT_FALSE(store.load("customer-session.json").ok()) << text;
    EXPECT_FALSE(store.set("customer-session.json", "k", 1).ok()) << text;
    EXPECT_EQ(read_all(folder() / "customer-session.json"), text);
  }
}

TEST_F(StoreServiceTest, FailedWriteKeepsThePreviousContent) {
  StoreService store(folder());
  ASSERT_TRUE(store.set("customer-session.json", "k", 1).ok());
  // A non-empty folder in the file's place cannot be replaced, even by root.
  std::filesystem::remove(folder() / "customer-session.json");
  std::filesystem::create_directories(folder() / "customer-session.json" / "inside");
  EXPECT_FALSE(store.set("customer-session.json", "k", 2).ok());
  EXPECT_EQ(store.get("customer-session.json", "k")->value, 1);
  int files = 0;
  for (auto& entry : std::filesystem::directory_iterator(folder())) files += entry.is_regular_file();
  EXPECT_EQ(files, 0) << "the temporary file is removed";
}

TEST_F(StoreServiceTest, UnknownFolderFails) {
  StoreService store(fail("no folder"));
  EXPECT_FALSE(store.load("customer-session.json").ok());
  EXPECT_FALSE(store.set("customer-session.json", "k", 1).ok());
}

}  // namespace
}  // namespace velloran
