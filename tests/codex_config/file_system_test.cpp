// The real file system's whole-file reads and comparisons.
#include "codex_config/file_system.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "codex_config/support/odd_entry.h"
#include "codex_config/support/test_files.h"

namespace velloran {
namespace {

using testing::put_file;

// Text of `size` bytes that differs from one 64 KB piece to the next.
std::string text_of(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 65536) % 26);
  return text;
}

TEST(RealFileSystem, ReadsFilesOfEverySizeWhole) {
  testing::TempDir dir;
  FileSystem& fs = real_file_system();
  for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{3} << 20}) {
    std::string path = dir / ("f" + std::to_string(size));
    std::string bytes = text_of(size);
    put_file(path, bytes);
    std::string read = "left over";
    ASSERT_EQ(fs.read_file(path, &read), 0) << size;
    EXPECT_EQ(read, bytes) << size;
  }
  // A file that tells no size up front is read to its end all the same.
  std::string status;
  ASSERT_EQ(fs.read_file("/proc/self/status", &status), 0);
  EXPECT_NE(status.find("Name:"), std::string::npos);
  std::string untouched = "kept";
  EXPECT_EQ(fs.read_file(dir / "missing", &untouched), ENOENT);
  EXPECT_EQ(untouched, "kept");
  EXPECT_EQ(fs.read_file(dir.path(), &untouched), EISDIR);
}

TEST(RealFileSystem, ComparesAFileWithBytesPieceByPiece) {
  testing::TempDir dir;
  FileSystem& fs = real_file_system();
  const std::string big = text_of((size_t{1} << 20) + 123);
  std::string path = dir / "file";
  put_file(path, big);
  auto changed_at = [&](size_t at) {
    std::string other = big;
    other[at] ^= 1;
    return other;
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool same;
  };
  const Case cases[] = {
      {"the same bytes", big, true},
      {"first byte differs", changed_at(0), false},
      {"a byte of a later piece differs", changed_at(65536 * 5 + 17), false},
      {"last byte differs", changed_at(big.size() - 1), false},
      {"the file is longer", big.substr(0, big.size() - 1), false},
      {"the file is longer by a whole piece", big.substr(0, 65536), false},
      {"the file is shorter", big + "x", false},
      {"nothing against a file", "", false},
  };
  for (const Case& c : cases) {
    bool same = !c.same;
    ASSERT_EQ(fs.compare_file(path, c.bytes, &same), 0) << c.what;
    EXPECT_EQ(same, c.same) << c.what;
  }
  put_file(dir / "empty", "");
  bool same = false;
  ASSERT_EQ(fs.compare_file(dir / "empty", "", &same), 0);
  EXPECT_TRUE(same);
  ASSERT_EQ(fs.compare_file(dir / "empty", "x", &same), 0);
  EXPECT_FALSE(same);
  EXPECT_EQ(fs.compare_file(dir / "missing", "", &same), ENOENT);
  EXPECT_EQ(fs.compare_file(dir.path(), "", &same), EISDIR);
  std::string with_nul = path + std::string("\0x", 2);
  EXPECT_EQ(fs.compare_file(with_nul, big, &same), EINVAL);
}

TEST(RealFileSystem, ReadsAndWritesAnswerAtOnceForEntriesOfTheWrongType) {
  // No call waits on a FIFO or reads a huge file: each answers its errno at
  // once, and nothing a link points to is opened for a write.
  using testing::OddKind;
  testing::TempDir dir;
  FileSystem& fs = real_file_system();
  put_file(dir / "users/notes", "the user's own file\n");
  std::string path = dir / "entry";
  struct Expected {
    int read;       // read_file, which follows links
    int read_own;   // read_own_file and compare_file, which do not
    int write;      // open_for_write
  };
  struct Case {
    OddKind kind;
    Expected expected;
  };
  const Case kCases[] = {
      {OddKind::kLink, {0, ELOOP, ELOOP}},
      {OddKind::kFolder, {EISDIR, EISDIR, EISDIR}},
      {OddKind::kFifo, {kNotRegularFile, kNotRegularFile, kNotRegularFile}},
      {OddKind::kHugeFile, {EFBIG, EFBIG, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::name_of(c.kind));
    testing::plant_odd_entry(path, c.kind, dir / "users/notes");
    Expected got{-1, -1, -1};
    bool compared_same = true;
    int compared = -1;
    ASSERT_TRUE(testing::ends_in_time(
        [&] {
          std::string content;
          got.read = fs.read_file(path, &content);
          got.read_own = fs.read_own_file(path, kMaxCodexFileBytes, &content);
          compared = fs.compare_file(path, "x", &compared_same);
          if (c.kind == OddKind::kHugeFile) return;  // a write would truncate it; that is allowed
          int fd = -1;
          got.write = fs.open_for_write(path, 0600, &fd);
          if (fd >= 0) fs.close(fd);
        },
        {path}));
    EXPECT_EQ(got.read, c.expected.read);
    EXPECT_EQ(got.read_own, c.expected.read_own);
    if (c.kind == OddKind::kHugeFile) {
      EXPECT_EQ(compared, 0);  // larger than the bytes: not the same, and not read whole
      EXPECT_FALSE(compared_same);
    } else {
      EXPECT_EQ(compared, c.expected.read_own);
      EXPECT_EQ(got.write, c.expected.write);
    }
    EXPECT_EQ(testing::get_file(dir / "users/notes"), "the user's own file\n");
  }
}

TEST(RealFileSystem, ReadsUpToTheirBoundAndNoFurther) {
  testing::TempDir dir;
  FileSystem& fs = real_file_system();
  std::string path = dir / "file";
  put_file(path, std::string(100, 'a'));
  std::string content = "kept";
  EXPECT_EQ(fs.read_own_file(path, 99, &content), EFBIG);
  EXPECT_EQ(content, "kept");
  ASSERT_EQ(fs.read_own_file(path, 100, &content), 0);
  EXPECT_EQ(content.size(), 100u);
  // A file just above the bound of Codex's files.
  testing::plant_odd_entry(path, testing::OddKind::kHugeFile, "");
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kMaxCodexFileBytes) + 1), 0);
  EXPECT_EQ(fs.read_file(path, &content), EFBIG);
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kMaxCodexFileBytes)), 0);
  ASSERT_EQ(fs.read_file(path, &content), 0);
  EXPECT_EQ(content.size(), kMaxCodexFileBytes);
  // A file that tells no size up front stops at the bound all the same.
  EXPECT_EQ(fs.read_own_file("/proc/self/maps", 10, &content), EFBIG);
}

TEST(RealFileSystem, StatEntrySeesLinksThemselves) {
  testing::TempDir dir;
  FileSystem& fs = real_file_system();
  put_file(dir / "file", "x");
  std::filesystem::create_symlink(dir / "file", dir / "link");
  std::filesystem::create_symlink(dir / "none", dir / "dangling");
  FileInfo info;
  ASSERT_EQ(fs.stat_entry(dir / "link", &info), 0);
  EXPECT_TRUE(info.is_link);
  EXPECT_FALSE(info.is_regular);
  EXPECT_EQ(look_up_entry(fs, dir / "dangling", &info), Presence::kPresent);
  EXPECT_EQ(look_up(fs, dir / "dangling"), Presence::kAbsent);
  EXPECT_EQ(look_up_entry(fs, dir / "missing", &info), Presence::kAbsent);
  ASSERT_EQ(fs.stat_entry(dir / "file", &info), 0);
  EXPECT_TRUE(info.is_regular);
  EXPECT_FALSE(info.is_link);
}

}  // namespace
}  // namespace velloran
