// The real file system's whole-file reads and comparisons.
#include "codex_config/file_system.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velloran
