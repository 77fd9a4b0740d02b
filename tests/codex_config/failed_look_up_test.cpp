// Only "nothing is there" makes a Codex file, the backup manifest or the task
// database count as missing. A look-up that fails for any other reason fails
// the call with its own text, so that no backup records a file as missing
// and no rollback or restore deletes a file that is there.
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codex_config/atomic_file.h"
#include "codex_config/codex_errors.h"
#include "codex_config/codex_paths.h"
#include "codex_config/official_backup.h"
#include "codex_config/state_db.h"
#include "codex_config/support/codex_world.h"
#include "codex_config/support/memory_temp_dir.h"

namespace velloran {
namespace {

using testing::CodexWorld;
using testing::MemoryTempDir;
using testing::put_file;
using testing::thread_rows;

const std::vector<ThreadProvider> kThreads = {{"t1", "openai"}, {"t2", "custom"}};

// The world every row starts from: both Codex files and the database, and a
// valid backup when asked for, all present.
void make_codex(CodexWorld& world, bool with_backup) {
  put_file(world.home + "/auth.json", "{}");
  put_file(world.home + "/config.toml", "model_provider = \"custom\"\n");
  testing::make_codex_state_db(world.home + "/state_5.sqlite", kThreads);
  if (with_backup) {
    ASSERT_TRUE(create_official_backup(world.app(), world.paths()).ok());
  }
}

// One call whose first file-system call is the look-up under test. It gives
// "" when the call took the path for missing, or the call's failure text.
struct Operation {
  const char* name;
  std::function<std::string(CodexWorld&)> looked_up;  // the path
  // Paths are resolved before the fault is set.
  std::function<std::optional<std::string>(CodexWorld&, const CodexPaths&)> run;
  std::string_view failure;
};

std::optional<std::string> missing_or_error(bool missing, const std::string& error) {
  if (!error.empty()) return error;
  return missing ? std::optional<std::string>("") : std::nullopt;
}

const std::vector<Operation>& operations() {
  static const std::vector<Operation> kOperations = {
      {"read_optional_file", [](CodexWorld& w) { return w.home + "/auth.json"; },
       [](CodexWorld& w, const CodexPaths&) {
         Result<Snapshot> r = read_optional_file(w.fs, w.home + "/auth.json");
         return missing_or_error(r.ok() && !r->has_value(), r.ok() ? "" : r.error());
       },
       codex_text::kFileUnreadable},
      {"read_official_backup", [](CodexWorld& w) { return w.paths().manifest_path; },
       [](CodexWorld& w, const CodexPaths& paths) {
         Result<std::optional<BackupManifest>> r = read_official_backup(w.fs, paths);
         return missing_or_error(r.ok() && !r->has_value(), r.ok() ? "" : r.error());
       },
       codex_text::kManifestUnreadable},
      {"read_thread_providers", [](CodexWorld& w) { return w.home + "/state_5.sqlite"; },
       [](CodexWorld& w, const CodexPaths&) {
         Result<std::vector<ThreadProvider>> r = read_thread_providers(w.fs, w.home + "/state_5.sqlite", 200);
         return missing_or_error(r.ok() && r->empty(), r.ok() ? "" : r.error());
       },
       codex_text::kDbNotOpenable},
      {"move_threads_to_relay", [](CodexWorld& w) { return w.home + "/state_5.sqlite"; },
       [](CodexWorld& w, const CodexPaths&) {
         Result<uint64_t> r = move_threads_to_relay(w.fs, w.home + "/state_5.sqlite", 200);
         return missing_or_error(r.ok() && *r == 0, r.ok() ? "" : r.error());
       },
       codex_text::kDbNotOpenable},
      {"restore_thread_providers", [](CodexWorld& w) { return w.home + "/state_5.sqlite"; },
       [](CodexWorld& w, const CodexPaths&) {
         // Every thread would move to "other": an untouched database shows
         // that the restore took it for missing.
         Status r = restore_thread_providers(w.fs, w.home + "/state_5.sqlite", {}, "other", 200);
         bool untouched = thread_rows(w.home + "/state_5.sqlite") == kThreads;
         return missing_or_error(r.ok() && untouched, r.ok() ? "" : r.error());
       },
       codex_text::kDbNotOpenable},
      {"resolve_codex_paths (config.toml)", [](CodexWorld& w) { return w.home + "/config.toml"; },
       [](CodexWorld& w, const CodexPaths&) {
         // Without the file there is no sqlite_home to read: the call succeeds.
         Result<CodexPaths> r = resolve_codex_paths(w.app());
         return missing_or_error(r.ok(), r.ok() ? "" : r.error());
       },
       codex_text::kConfigUnreadable},
  };
  return kOperations;
}

TEST(FailedLookUp, OnlyNoSuchFileCountsAsMissing) {
  struct Case {
    int error_number;
    bool missing;  // else the call fails with its text
  };
  const Case kCases[] = {
      {ENOENT, true}, {ENOTDIR, true}, {EIO, false}, {EACCES, false}, {ENOMEM, false}, {ELOOP, false},
      {ENAMETOOLONG, false}, {EOVERFLOW, false},
  };
  MemoryTempDir memory;  // many small worlds
  for (const Operation& operation : operations()) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(operation.name) + " errno " + std::to_string(c.error_number));
      CodexWorld world;
      make_codex(world, operation.failure == codex_text::kManifestUnreadable);
      std::string path = operation.looked_up(world);
      CodexPaths paths = world.paths();
      world.fs.fail_at(1, c.error_number);
      std::optional<std::string> outcome = operation.run(world, paths);
      world.fs.clear_fault();
      ASSERT_EQ(world.fs.failed_call(), "stat " + path);
      ASSERT_TRUE(outcome.has_value()) << "neither missing nor failed";
      if (c.missing) {
        EXPECT_EQ(*outcome, "") << "expected the path to count as missing";
      } else {
        EXPECT_EQ(*outcome, operation.failure);
        EXPECT_EQ(thread_rows(world.home + "/state_5.sqlite"), kThreads);
      }
    }
  }
}

TEST(FailedLookUp, PathsThatNameNoFileCountAsMissing) {
  // A component that is a file, and a NUL byte that would cut the path short.
  CodexWorld world;
  put_file(world.dir / "file", "x");
  put_file(world.dir / "a", "cut short here");
  for (const std::string& path : {world.dir / "file/auth.json", world.dir / "nothing/auth.json",
                                  (world.dir / "a") + std::string(1, '\0') + "b"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(look_up(world.fs, path), Presence::kAbsent);
    Result<Snapshot> snapshot = read_optional_file(world.fs, path);
    ASSERT_TRUE(snapshot.ok()) << snapshot.error();
    EXPECT_FALSE(snapshot->has_value());
    Result<std::vector<ThreadProvider>> threads = read_thread_providers(world.fs, path, 200);
    ASSERT_TRUE(threads.ok()) << threads.error();
    EXPECT_TRUE(threads->empty());
  }
  EXPECT_EQ(look_up(world.fs, world.dir / "file"), Presence::kPresent);
  EXPECT_EQ(look_up(world.fs, world.dir.path()), Presence::kPresent);
}

TEST(FailedLookUp, FirstBackupFailsAndWritesNothingWhenAFileCannotBeLookedUp) {
  // The backup's own look-ups of auth.json, config.toml and the database:
  // each fails the backup before a copy or a manifest is written.
  for (const char* name : {"auth.json", "config.toml", "state_5.sqlite"}) {
    SCOPED_TRACE(name);
    CodexWorld world;
    put_file(world.home + "/auth.json", "{}");
    put_file(world.home + "/config.toml", "model_provider = \"custom\"\n");
    testing::make_codex_state_db(world.home + "/state_5.sqlite", kThreads);
    CodexPaths paths = world.paths();

    // Find the look-up in a clean run, then fail exactly that call.
    int k = 0;
    {
      CodexWorld clean;
      put_file(clean.home + "/auth.json", "{}");
      put_file(clean.home + "/config.toml", "model_provider = \"custom\"\n");
      testing::make_codex_state_db(clean.home + "/state_5.sqlite", kThreads);
      CodexPaths clean_paths = clean.paths();
      int start = clean.fs.calls();
      ASSERT_TRUE(create_official_backup(clean.app(), clean_paths).ok());
      const std::string wanted = "stat " + clean.home + "/" + name;
      for (size_t i = start; i < clean.fs.trace().size(); ++i) {
        if (clean.fs.trace()[i] == wanted) {
          k = static_cast<int>(i) - start + 1;
          break;
        }
      }
    }
    ASSERT_GT(k, 0);
    world.fs.fail_at(k, EIO);
    Status made = create_official_backup(world.app(), paths);
    world.fs.clear_fault();
    ASSERT_EQ(world.fs.failed_call(), "stat " + world.home + "/" + name);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), std::string(name) == "state_5.sqlite" ? codex_text::kDbNotOpenable
                                                                  : codex_text::kFileUnreadable);
    EXPECT_FALSE(testing::exists(paths.manifest_path));
    Result<std::optional<BackupManifest>> backup = read_official_backup(world.fs, paths);
    ASSERT_TRUE(backup.ok()) << backup.error();
    EXPECT_FALSE(backup->has_value());
  }
}

}  // namespace
}  // namespace velloran
