// Whole-file replace: old or new bytes at every moment, nothing left behind.
#include "codex_config/atomic_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "codex_config/codex_errors.h"
#include "codex_config/support/faulty_file_system.h"
#include "codex_config/support/forwarding_file_system.h"
#include "codex_config/support/read_only_folder.h"
#include "codex_config/support/test_files.h"

namespace velloran {
namespace {

using testing::get_file;
using testing::mode_of;
using testing::put_file;
using testing::tree_of;

// A fresh folder reached through the fault-injecting file system.
struct FileWorld {
  // The temporary folder that every path in the test is built under.
  testing::TempDir dir;
  // Records each call as a text line (trace, calls) and can fail a chosen call (fail_at,
  // failed_call), as the tests below use it.
  testing::FaultyFileSystem fs;
  // Supplies the nanosecond number that goes into the temporary file's name.
  testing::SteppingClock clock;
};

// Both missing folders are created with 0700 and the file with 0600; one entry in a/b proves no
// temporary or backup file stays, and no traced call names a ".previous" file.
TEST(WriteFileAtomically, CreatesMissingFoldersAndAnOwnerOnlyFile) {
  FileWorld world;
  std::string target = world.dir / "a/b/auth.json";
  ASSERT_TRUE(write_file_atomically(world.fs, world.clock, target, "{\"k\":1}\n").ok());
  EXPECT_EQ(get_file(target), "{\"k\":1}\n");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(mode_of(world.dir / "a/b"), 0700u);
  EXPECT_EQ(tree_of(world.dir / "a/b").size(), 1u) << "no temporary or previous file";
  for (const std::string& call : world.fs.trace()) {
    EXPECT_EQ(call.find(".previous"), std::string::npos) << call;
  }
}

// Each case keeps its own mode, including 0444: the rename replaces the folder entry, so the
// file's own write bit is not needed. Empty old and empty new bytes are covered too.
TEST(WriteFileAtomically, ReplacesContentAndKeepsTheTargetsMode) {
  struct Case {
    mode_t mode;
    std::string old_bytes, new_bytes;
  };
  const Case cases[] = {{0644, "old", "new content"}, {0444, "read-only", "replaced"}, {0600, "x", ""},
                        {0640, "", "from empty"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    FileWorld world;
    std::string target = world.dir / "config.toml";
    put_file(target, c.old_bytes);
    ::chmod(target.c_str(), c.mode);
    ASSERT_TRUE(write_file_atomically(world.fs, world.clock, target, c.new_bytes).ok());
    EXPECT_EQ(get_file(target), c.new_bytes);
    EXPECT_EQ(mode_of(target), c.mode);
    // Comparing the whole tree proves the temporary file is gone and nothing else appeared.
    EXPECT_EQ(tree_of(world.dir.path()), (std::map<std::string, std::string>{{"config.toml", c.new_bytes}}));
  }
}

TEST(WriteFileAtomically, LinksStayAndTheFileTheyLeadToIsReplaced) {
  // `links`: the link chain at the target, each "name -> where it points",
  // created in order; the last one leads to the real file (or not).
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;
    std::optional<std::string> real;  // the file the chain ends in, when it exists
    std::string expected_error;       // empty: the write succeeds
  };
  // The expected texts are built from the errno that the failed step gives: ENOENT for a dangling
  // link, ELOOP for a loop.
  const std::string dangling = codex_text::replace_failed(ENOENT);
  const std::string loop = codex_text::replace_failed(ELOOP);
  const Case cases[] = {
      {"relative link into another folder", {{"config.toml", "dotfiles/codex.toml"}}, "dotfiles/codex.toml", ""},
      {"absolute link", {{"config.toml", "<dir>/dotfiles/codex.toml"}}, "dotfiles/codex.toml", ""},
      {"chain of two links",
       {{"dotfiles/middle.toml", "codex.toml"}, {"config.toml", "dotfiles/middle.toml"}},
       "dotfiles/codex.toml",
       ""},
      {"link to a missing file", {{"config.toml", "dotfiles/gone.toml"}}, std::nullopt, dangling},
      {"link loop", {{"a.toml", "config.toml"}, {"config.toml", "a.toml"}}, std::nullopt, loop},
      {"link to itself", {{"config.toml", "config.toml"}}, std::nullopt, loop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileWorld world;
    std::string target = world.dir / "config.toml";
    // Made for every case, so the tree snapshot always holds the same folder.
    std::filesystem::create_directories(world.dir / "dotfiles");
    if (c.real) {
      put_file(world.dir / *c.real, "old");
      ::chmod((world.dir / *c.real).c_str(), 0640);
    }
    for (auto [link, to] : c.links) {
      // "<dir>" is five characters long and is swapped for the absolute temporary folder, which
      // makes the link absolute.
      if (to.rfind("<dir>", 0) == 0) to.replace(0, 5, world.dir.path());
      std::filesystem::create_symlink(to, world.dir / link);
    }
    // Taken after the links exist, so a refused write must leave exactly this tree.
    auto before = tree_of(world.dir.path());
    Status written = write_file_atomically(world.fs, world.clock, target, "new");
    if (!c.expected_error.empty()) {
      ASSERT_FALSE(written.ok());
      EXPECT_EQ(written.error(), c.expected_error);
      EXPECT_EQ(tree_of(world.dir.path()), before) << "nothing changes";
      continue;
    }
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_TRUE(std::filesystem::is_symlink(target)) << "the link stays a link";
    // The file at the end of the chain holds the new bytes and keeps the 0640 set above.
    EXPECT_EQ(get_file(world.dir / *c.real), "new");
    EXPECT_EQ(mode_of(world.dir / *c.real), 0640u);
    // The expected tree differs from the old one only in the real file's bytes; the links keep
    // their entries.
    auto after = before;
    after[*c.real] = "new";
    EXPECT_EQ(tree_of(world.dir.path()), after) << "no temporary file beside the link or the file";
  }
}

TEST(WriteFileAtomically, TemporaryNameIsDotNameDotNanosecondsDotTmp) {
  FileWorld world;
  // The value is given so the name can be checked digit for digit.
  testing::SteppingClock clock(1765500000123456789ULL);
  ASSERT_TRUE(write_file_atomically(world.fs, clock, world.dir / "auth.json", "x").ok());
  bool opened = false;
  // Each traced open must be of the dot-prefixed temporary name, so the target itself is never
  // opened for writing; at least one open must happen.
  for (const std::string& call : world.fs.trace()) {
    if (call.rfind("open ", 0) == 0) {
      EXPECT_EQ(call, "open " + world.dir / ".auth.json.1765500000123456789.tmp");
      opened = true;
    }
  }
  EXPECT_TRUE(opened);
}

TEST(WriteFileAtomically, RefusesTargetsWithoutAParent) {
  FileWorld world;
  // None of these has a folder above the file to hold a temporary file.
  for (const char* target : {"", "/", "//"}) {
    Status s = write_file_atomically(world.fs, world.clock, target, "x");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), codex_text::kNoParentFolder);
  }
}

// A folder under the target's name makes the rename fail; the expected text carries the OS message
// and error number, and the folder and its content stay.
TEST(WriteFileAtomically, FolderAtTheTargetStaysAndNoTemporaryFileIsLeft) {
  FileWorld world;
  std::string target = world.dir / "auth.json";
  put_file(target + "/inside", "kept");
  Status s = write_file_atomically(world.fs, world.clock, target, "x");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "CODEX_WRITE_FAILED: 无法替换配置文件：Is a directory (os error 21)");
  EXPECT_EQ(tree_of(world.dir.path()),
            (std::map<std::string, std::string>{{"auth.json", "<dir>"}, {"auth.json/inside", "kept"}}));
}

TEST(WriteFileAtomically, PathWithNulIsRefusedNotCutShort) {
  FileWorld world;
  std::string target = world.dir / "auth.json";
  // The path continues past a NUL, so a C string would stop at "auth.json"; the empty tree shows
  // that no file of that shorter name was written.
  target.push_back('\0');
  target += "tail";
  Status s = write_file_atomically(world.fs, world.clock, target, "x");
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(tree_of(world.dir.path()).empty());
}

// A file system whose reads return other bytes than were written.
class TamperingFileSystem final : public testing::ForwardingFileSystem {
 public:
  // Appends "!" to every successful read, so reading the written temporary file back never matches
  // what was written.
  int read_file(const std::string& p, std::string* c) override {
    int e = inner_.read_file(p, c);
    if (e == 0) c->append("!");
    return e;
  }
  // Both read paths are tampered with, so the test holds whichever one the write uses.
  int read_own_file(const std::string& p, size_t max_bytes, std::string* c) override {
    int e = inner_.read_own_file(p, max_bytes, c);
    if (e == 0) c->append("!");
    return e;
  }
};

// The mismatch is caught before the rename: the old bytes stay, and the temporary file is removed.
TEST(WriteFileAtomically, ReadBackThatDiffersKeepsTheOldFile) {
  testing::TempDir dir;
  TamperingFileSystem fs;
  testing::SteppingClock clock;
  put_file(dir / "auth.json", "old");
  Status s = write_file_atomically(fs, clock, dir / "auth.json", "new");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), codex_text::kTempVerifyFailed);
  EXPECT_EQ(tree_of(dir.path()), (std::map<std::string, std::string>{{"auth.json", "old"}}));
}

// The text a failure of `call` must give, or none when the call's failure is
// not an error of the write (a close, or a metadata look-up that has a
// fallback).
std::optional<std::string> expected_text(const std::string& call, int error_number) {
  // Matches the call's text by its prefix only, so for example "write 5" and "write 7" get the
  // same text.
  auto starts = [&](const char* prefix) { return call.rfind(prefix, 0) == 0; };
  if (starts("mkdir ")) return std::string(codex_text::kParentNotCreatable);
  if (starts("open ") || starts("chmod ")) return std::string(codex_text::kTempNotCreatable);
  if (starts("write ") || starts("fsync ")) return std::string(codex_text::kTempNotWritable);
  if (starts("read ")) return std::string(codex_text::kTempVerifyFailed);
  // These two failures carry the errno into the text; the caller passes EIO, the error that is
  // injected.
  if (starts("rename ") || starts("fsync-dir ")) return codex_text::replace_failed(error_number);
  // For any other call, such as a close, the write may still succeed, or fail with a text that is
  // not checked.
  return std::nullopt;
}

TEST(WriteFileAtomically, EveryInjectedFailureLeavesOldOrNewBytesAndNoTemporaryFile) {
  struct Scenario {
    const char* name;
    std::optional<std::string> old_bytes;  // none: the target does not exist
    bool parent_exists;
  };
  const Scenario scenarios[] = {{"replace 0644 file", "old bytes", true},
                                {"create in existing folder", std::nullopt, true},
                                {"create with missing folders", std::nullopt, false}};
  const std::string new_bytes = "new bytes\n";
  for (const Scenario& scenario : scenarios) {
    // Once fails only call k; sticky also fails later calls, as the clean-up check further down
    // relies on.
    for (bool sticky : {false, true}) {
      // A clean run gives the number of calls to walk.
      int total = 0;
      {
        FileWorld world;
        std::string target = world.dir / "sub/dir/config.toml";
        if (scenario.parent_exists) put_file(world.dir / "sub/dir/.keep", "");
        if (scenario.old_bytes) put_file(target, *scenario.old_bytes);
        ASSERT_TRUE(write_file_atomically(world.fs, world.clock, target, new_bytes).ok());
        total = world.fs.calls();
      }
      for (int k = 1; k <= total; ++k) {
        SCOPED_TRACE(std::string(scenario.name) + (sticky ? " sticky" : " once") + " k=" + std::to_string(k));
        FileWorld world;
        std::string folder = world.dir / "sub/dir";
        std::string target = folder + "/config.toml";
        if (scenario.parent_exists) put_file(folder + "/.keep", "");
        if (scenario.old_bytes) {
          put_file(target, *scenario.old_bytes);
          ::chmod(target.c_str(), 0644);
        }
        auto before = tree_of(world.dir.path());
        // Set just before the write, so none of the setup above goes through the faulty file
        // system.
        world.fs.fail_at(k, EIO, sticky);
        Status s = write_file_atomically(world.fs, world.clock, target, new_bytes);
        ASSERT_TRUE(world.fs.failed_call().has_value());
        const std::string& call = *world.fs.failed_call();
        SCOPED_TRACE(call);

        auto after = tree_of(world.dir.path());
        std::optional<std::string> text = expected_text(call, EIO);
        // Success is allowed only when the failed call has no text of its own, and then the target
        // must already hold the new bytes.
        if (s.ok()) {
          EXPECT_FALSE(text.has_value()) << "a failure reported as success";
          EXPECT_EQ(get_file(target), new_bytes);
        } else {
          if (text) {
            EXPECT_EQ(s.error(), *text);
          }
          std::optional<std::string> now = get_file(target);
          // Never a partial file: old_bytes is std::nullopt when there was no target, and an
          // absent file then matches it.
          EXPECT_TRUE(now == scenario.old_bytes || now == new_bytes) << "partial file: " << now.value_or("<none>");
        }
        // Only the target may have changed: no temporary file, no other entry.
        // A sticky fault also fails the clean-up's own unlink; then, and only
        // then, the temporary file may stay.
        bool cleanup_failed = false;
        // The trace is counted from zero, so the k-th call sits at index k - 1; under sticky, any
        // unlink from there on also failed.
        for (size_t i = 0; i < world.fs.trace().size(); ++i) {
          cleanup_failed |= sticky && static_cast<int>(i) >= k - 1 && world.fs.trace()[i].rfind("unlink ", 0) == 0;
        }
        for (const auto& [path, bytes] : after) {
          // The temporary name contains "config.toml" too, so this catches a left temporary file
          // unless its own removal was failed.
          if (path.find("config.toml") != std::string::npos) {
            if (cleanup_failed && path.find(".tmp") != std::string::npos) continue;
            EXPECT_EQ(path, "sub/dir/config.toml") << "left behind";
          } else if (before.count(path) == 0) {
            // Any other new entry must be a folder; parents created on the way are not taken back.
            EXPECT_EQ(bytes, "<dir>") << path << " left behind";  // created parent folders stay
          }
        }
      }
    }
  }
}

TEST(WriteFileAtomically, ReadOnlyFolderFailsAndChangesNothing) {
  testing::TempDir dir;
  std::string folder = dir / "codex";
  put_file(folder + "/auth.json", "official");
  auto before = tree_of(dir.path());
  std::string why;
  // Returns no run, and fills why, when the folder cannot be made read-only; the test then skips.
  // Otherwise run->how tells which way was used.
  std::optional<testing::ReadOnlyRun> run = testing::run_with_read_only_folder(
      dir.path(), folder,
      [&] {
        testing::SteppingClock clock;
        // The real file system is used, since only a real read-only folder refuses the creation of
        // the temporary file.
        Status s = write_file_atomically(real_file_system(), clock, folder + "/auth.json", "relay");
        return s.ok() ? std::string() : s.error();
      },
      &why);
  if (!run) GTEST_SKIP() << why;
  std::cout << "read-only folder by " << run->how << "\n";
  // The temporary file cannot be created, so the official file stays as it was.
  EXPECT_EQ(run->result, codex_text::kTempNotCreatable);
  EXPECT_EQ(tree_of(dir.path()), before);
}

TEST(RemoveFileIfPresent, MissingIsSuccessAndFoldersAreNeverRemoved) {
  testing::TempDir dir;
  put_file(dir / "ro", "x");
  ::chmod((dir / "ro").c_str(), 0444);
  put_file(dir / "folder/inside", "y");
  testing::FaultyFileSystem fs;
  EXPECT_TRUE(remove_file_if_present(fs, dir / "missing").ok());
  EXPECT_TRUE(remove_file_if_present(fs, dir / "no/such/parent").ok());
  EXPECT_TRUE(remove_file_if_present(fs, dir / "ro").ok());
  EXPECT_FALSE(testing::exists(dir / "ro"));
  // A folder is never removed, whether it holds entries or is empty; both answer
  // kFileNotRemovable.
  Status folder = remove_file_if_present(fs, dir / "folder");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), codex_text::kFileNotRemovable);
  EXPECT_EQ(get_file(dir / "folder/inside"), "y");
  // An empty folder is not removed either.
  ASSERT_EQ(::mkdir((dir / "empty").c_str(), 0700), 0);
  EXPECT_EQ(remove_file_if_present(fs, dir / "empty").error(), codex_text::kFileNotRemovable);
  EXPECT_TRUE(testing::exists(dir / "empty"));
}

TEST(ReadOptionalFile, AbsentBytesOrTheReadText) {
  testing::TempDir dir;
  // The NUL in the middle shows the read keeps the full length and does not stop at the first zero
  // byte.
  put_file(dir / "file", std::string("a\0b", 3));
  put_file(dir / "folder/x", "");
  testing::FaultyFileSystem fs;
  Result<Snapshot> missing = read_optional_file(fs, dir / "missing");
  ASSERT_TRUE(missing.ok());
  // A missing file is success holding no bytes, not an error.
  EXPECT_FALSE(missing->has_value());
  Result<Snapshot> file = read_optional_file(fs, dir / "file");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(**file, std::string("a\0b", 3));
  Result<Snapshot> folder = read_optional_file(fs, dir / "folder");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), codex_text::kFileUnreadable);
  std::string with_nul = dir / "file";
  // Appends a NUL and "x" to the file's path; the result counts as absent, not as an error and not
  // as a read of "file".
  with_nul += std::string("\0x", 2);
  Result<Snapshot> nul = read_optional_file(fs, with_nul);
  ASSERT_TRUE(nul.ok());
  EXPECT_FALSE(nul->has_value()) << "a path with NUL counts as absent";
}

TEST(RestorePreviousFile, WritesTheSnapshotOrRemovesTheFile) {
  testing::TempDir dir;
  testing::FaultyFileSystem fs;
  testing::SteppingClock clock;
  std::string path = dir / "auth.json";
  // No snapshot means the file must not exist: removing a file that is already gone succeeds, and
  // a file created since is removed.
  EXPECT_TRUE(restore_previous_file(fs, clock, path, std::nullopt).ok());
  EXPECT_FALSE(testing::exists(path));
  put_file(path, "created since");
  EXPECT_TRUE(restore_previous_file(fs, clock, path, std::nullopt).ok());
  EXPECT_FALSE(testing::exists(path));
  // A snapshot is written back as the file's content.
  EXPECT_TRUE(restore_previous_file(fs, clock, path, std::string("before")).ok());
  EXPECT_EQ(get_file(path), "before");
}

}  // namespace
}  // namespace velloran

namespace velloran {
namespace {

// The index in `trace` of the first call at or after `from` that starts
// with `prefix`, or -1.
int find_call(const std::vector<std::string>& trace, const std::string& prefix, int from = 0) {
  // Compares by prefix, so "fsync 5" also matches "fsync 50"; the tests search from a later index
  // to get the ordering they need.
  for (int i = from; i < static_cast<int>(trace.size()); ++i) {
    if (trace[i].rfind(prefix, 0) == 0) return i;
  }
  return -1;
}

TEST(WriteFileAtomically, FlushesTheFileBeforeTheRenameAndTheFolderAfterIt) {
  // A crash may lose whatever is not flushed: without the file's flush the
  // rename can reach the disk before the bytes (an empty file replaces the
  // old one); without the folder's flush the rename itself can be lost.
  struct Case {
    const char* name;
    bool own;              // write_own_file_atomically, else through a link
    const char* written;   // the path given to the write
    const char* replaced;  // the file the rename replaces, relative to the folder
  };
  // In the link case the rename happens in elsewhere/, the folder of the file the link leads to;
  // in the own case the path is replaced as it stands.
  const Case kCases[] = {
      {"Codex's file through a link", false, "home/config.toml", "elsewhere/config.toml"},
      {"a file of our own", true, "data/codex-active-account", "data/codex-active-account"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileWorld world;
    put_file(world.dir / "elsewhere/config.toml", "old");
    std::filesystem::create_directories(world.dir / "home");
    std::filesystem::create_symlink(world.dir / "elsewhere/config.toml", world.dir / "home/config.toml");
    std::filesystem::create_directories(world.dir / "data");
    Status s = c.own ? write_own_file_atomically(world.fs, world.clock, world.dir / c.written, "new",
                                                 codex_text::kFileNotRemovable)
                     : write_file_atomically(world.fs, world.clock, world.dir / c.written, "new");
    ASSERT_TRUE(s.ok()) << s.error();
    const std::vector<std::string>& trace = world.fs.trace();
    std::string target = world.dir / c.replaced;
    // The folder is everything before the last '/', the folder that must be flushed after the
    // rename.
    std::string folder = target.substr(0, target.rfind('/'));

    int write = find_call(trace, "write ");
    ASSERT_GE(write, 0);
    // The text after "write " names the temporary file's descriptor, so the flush found next is of
    // that same file.
    std::string fd = trace[write].substr(std::string("write ").size());
    int flush = find_call(trace, "fsync " + fd, write);
    // The rename from a dot-named temporary file in the target's own folder; its text after " -> "
    // must be the replaced path.
    int rename = find_call(trace, "rename " + folder + "/.");
    // Searched only from the rename on, so a flush of the folder that comes earlier does not
    // count.
    int folder_flush = find_call(trace, "fsync-dir " + folder, rename);
    ASSERT_GE(rename, 0);
    EXPECT_EQ(trace[rename].substr(trace[rename].find(" -> ")), " -> " + target);
    EXPECT_GT(flush, write) << "the temporary file is flushed after it is written";
    EXPECT_LT(flush, rename) << "and before it replaces the target";
    EXPECT_GT(folder_flush, rename) << "the folder is flushed after the rename";
    EXPECT_EQ(get_file(target), "new");
  }
}

TEST(WriteOwnFileAtomically, ReplacesWhatIsThereAndNeverWritesThroughALink) {
  FileWorld world;
  put_file(world.dir / "users/notes", "the user's own file\n");
  ::chmod((world.dir / "users/notes").c_str(), 0644);
  std::map<std::string, std::string> users = tree_of(world.dir / "users");
  std::filesystem::create_directories(world.dir / "data");
  std::string path = world.dir / "data/codex-operation-record";

  // A link (even to nothing) and a FIFO are replaced by the new file.
  for (const std::string& link_target : {world.dir / "users/notes", world.dir / "users/none"}) {
    std::filesystem::create_symlink(link_target, path);
    Status s = write_own_file_atomically(world.fs, world.clock, path, "apply\n", codex_text::kFileNotRemovable);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
    EXPECT_EQ(get_file(path), "apply\n");
    EXPECT_EQ(mode_of(path), mode_t{0600});
    std::filesystem::remove(path);
  }
  // A FIFO at the path is replaced too, and the new regular file holds the bytes.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  ASSERT_TRUE(write_own_file_atomically(world.fs, world.clock, path, "apply\n", codex_text::kFileNotRemovable).ok());
  EXPECT_EQ(get_file(path), "apply\n");

  // A folder answers the caller's text and stays.
  std::filesystem::remove(path);
  std::filesystem::create_directories(path);
  // A folder at the path is not replaced; the text the caller passes comes back as the error.
  Status s = write_own_file_atomically(world.fs, world.clock, path, "apply\n", codex_text::kOperationRecordInvalid);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), codex_text::kOperationRecordInvalid);
  EXPECT_TRUE(std::filesystem::is_directory(path));

  // The user's tree and mode are unchanged, so nothing was ever written through the links.
  EXPECT_EQ(tree_of(world.dir / "users"), users);
  EXPECT_EQ(mode_of(world.dir / "users/notes"), mode_t{0644});
  // After all this, only the folder that was left in place remains in data.
  EXPECT_EQ(tree_of(world.dir / "data"), (std::map<std::string, std::string>{{"codex-operation-record", "<dir>"}}));
}

TEST(ClearOddEntry, RemovesWhatIsNotARegularFileWithoutFollowingIt) {
  FileWorld world;
  put_file(world.dir / "users/notes", "the user's own file\n");
  std::string path = world.dir / "data/entry";
  std::filesystem::create_directories(world.dir / "data");
  struct Case {
    const char* name;
    std::function<void()> plant;
    bool removed;
  };
  const Case kCases[] = {
      {"nothing", [] {}, true},
      {"a regular file", [&] { put_file(path, "kept"); }, false},
      {"a link", [&] { std::filesystem::create_symlink(world.dir / "users/notes", path); }, true},
      {"a link to a folder", [&] { std::filesystem::create_symlink(world.dir / "users", path); }, true},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, true},
      {"an empty folder", [&] { std::filesystem::create_directories(path); }, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.plant();
    Status s = clear_odd_entry(world.fs, path, codex_text::kOperationRecordInvalid, EmptyFolder::kRemove);
    ASSERT_TRUE(s.ok()) << s.error();
    // symlink_status does not follow a link, so a dangling or removed link is seen as it is.
    EXPECT_EQ(!std::filesystem::exists(std::filesystem::symlink_status(path)), c.removed);
    // Clears the path between cases; when nothing is there, remove just returns false.
    std::filesystem::remove(path);
  }
  // A folder left alone stays; one that holds anything answers the caller's
  // text.
  std::filesystem::create_directories(path);
  // With kLeave an empty folder stays and the call succeeds.
  ASSERT_TRUE(clear_odd_entry(world.fs, path, codex_text::kActiveAccountFolder, EmptyFolder::kLeave).ok());
  EXPECT_TRUE(std::filesystem::is_directory(path));
  put_file(path + "/inside", "x");
  // A folder that holds anything is never emptied; it returns the caller's text and keeps its
  // content.
  Status s = clear_odd_entry(world.fs, path, codex_text::kOperationRecordInvalid, EmptyFolder::kRemove);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), codex_text::kOperationRecordInvalid);
  EXPECT_EQ(get_file(path + "/inside"), "x");
  // The link to users/ was removed as a link; the folder it led to and its file stay.
  EXPECT_EQ(get_file(world.dir / "users/notes"), "the user's own file\n");
}

}  // namespace
}  // namespace velloran
