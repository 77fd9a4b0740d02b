// The official backup: made once, verified on every use, owner-only, and
// never partial whatever fails while it is made.
#include "codex_config/official_backup.h"

#include <cerrno>
#include <iostream>

#include <gtest/gtest.h>

#include "codex_config/codex_errors.h"
#include "codex_config/sha256.h"
#include "codex_config/support/codex_world.h"
#include "codex_config/support/read_only_folder.h"

namespace velloran {
namespace {

using testing::CodexWorld;
using testing::get_file;
using testing::mode_of;
using testing::put_file;
using testing::tree_of;

// The exact bytes each backup copy must match and whose sha256 digests the manifest must record;
// the root model_provider "custom" in kConfig is what the manifest is expected to keep as
// official_provider.
const std::string kAuth = "{\n  \"OPENAI_API_KEY\": \"sk-official\"\n}\n";
const std::string kConfig = "model = \"gpt\"\nmodel_provider = \"custom\"\n\n[model_providers.custom]\nname = \"c\"\n";
// The rows seeded into the database; a backup records them as thread_providers, in this order.
const std::vector<ThreadProvider> kThreads = {{"t1", "openai"}, {"t2", "custom"}};

// A Codex home with both files and the CLI's database, and a valid backup of it.
void make_official_codex(CodexWorld& world) {
  put_file(world.home + "/auth.json", kAuth);
  put_file(world.home + "/config.toml", kConfig);
  testing::make_codex_state_db(world.home + "/state_5.sqlite", kThreads);
}

// A copy in the backup folder without a manifest still reads as success with no value, so the
// manifest alone decides whether a backup exists.
TEST(OfficialBackup, NoManifestMeansNoBackupWhateverTheFolderHolds) {
  CodexWorld world;
  CodexPaths paths = world.paths();
  put_file(paths.backup_dir + "/auth.json", "stale copy");
  Result<std::optional<BackupManifest>> backup = read_official_backup(world.fs, paths);
  ASSERT_TRUE(backup.ok());
  EXPECT_FALSE(backup->has_value());
}

TEST(OfficialBackup, CreatesVerifiedOwnerOnlyCopiesAndManifest) {
  CodexWorld world;
  make_official_codex(world);
  CodexPaths paths = world.paths();
  Status created = create_official_backup(world.app(), paths);
  ASSERT_TRUE(created.ok()) << created.error();

  EXPECT_EQ(get_file(paths.backup_dir + "/auth.json"), kAuth);
  EXPECT_EQ(get_file(paths.backup_dir + "/config.toml"), kConfig);
  // The folder is 0700 and each file 0600, so only the owner can read the copies, one of which
  // holds the API key.
  EXPECT_EQ(mode_of(paths.backup_dir), 0700u);
  for (const char* name : {"auth.json", "config.toml", "manifest.json"}) {
    EXPECT_EQ(mode_of(paths.backup_dir + "/" + name), 0600u) << name;
  }
  // Exactly three entries, the two copies and the manifest; a temporary file left by writing any
  // of them would make a fourth.
  EXPECT_EQ(tree_of(paths.backup_dir).size(), 3u) << "no temporary file left";

  Result<std::optional<BackupManifest>> backup = read_official_backup(world.fs, paths);
  ASSERT_TRUE(backup.ok()) << backup.error();
  ASSERT_TRUE(backup->has_value());
  const BackupManifest& m = **backup;
  EXPECT_EQ(m.version, 1);
  EXPECT_EQ(m.codex_home, world.home);
  EXPECT_TRUE(m.auth_existed);
  EXPECT_TRUE(m.config_existed);
  EXPECT_EQ(m.auth_sha256, sha256_hex(kAuth));
  EXPECT_EQ(m.config_sha256, sha256_hex(kConfig));
  EXPECT_EQ(m.official_provider, "custom");
  EXPECT_EQ(m.thread_providers, kThreads);
  // The manifest on disk is byte for byte the serialized form of what was parsed back, so writing
  // and reading round-trip.
  EXPECT_EQ(get_file(paths.manifest_path), serialize_backup_manifest(m));
}

TEST(OfficialBackup, NothingPresentGivesFalseFlagsNullsAndAnEmptyList) {
  CodexWorld world;
  CodexPaths paths = world.paths();
  // An old copy of a file that no longer exists is left alone.
  put_file(paths.backup_dir + "/config.toml", "stale");
  ASSERT_TRUE(create_official_backup(world.app(), paths).ok());
  // With neither file nor the database present, the manifest records false flags, null digests, a
  // null provider and an empty thread list; the exact text also fixes the key order and the
  // two-space indentation.
  EXPECT_EQ(get_file(paths.manifest_path),
            "{\n  \"version\": 1,\n  \"codexHome\": \"" + world.home +
                "\",\n  \"authExisted\": false,\n  \"configExisted\": false,\n  \"authSha256\": null,\n"
                "  \"configSha256\": null,\n  \"officialProvider\": null,\n  \"threadProviders\": []\n}");
  // The stale copy survives because configExisted is false, so nothing is copied over it or
  // removed.
  EXPECT_EQ(get_file(paths.backup_dir + "/config.toml"), "stale");
  EXPECT_FALSE(testing::exists(paths.backup_dir + "/auth.json"));
  EXPECT_FALSE(testing::exists(world.home)) << "the backup creates nothing in the Codex home";
}

TEST(OfficialBackup, CreationStopsAtAnUnreadableConfig) {
  struct Case {
    const char* config;
    std::string_view expected;
  };
  const Case cases[] = {{"model = \"\xC3\"\n", codex_text::kConfigNotUtf8},
                        {"model = \n", codex_text::kConfigNotToml}};
  for (const Case& c : cases) {
    CodexWorld world;
    CodexPaths paths = world.paths();  // resolved before the file turns bad
    put_file(paths.config_path, c.config);
    Status s = create_official_backup(world.app(), paths);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.expected);
    // Failing before the manifest is written leaves no backup, since the manifest alone marks one.
    EXPECT_FALSE(testing::exists(paths.manifest_path));
  }
}

// Only a string at the root of the TOML counts as the provider: a missing file, a number, a key
// inside a table or no key give success with nothing, an empty string is still a provider, and
// only bad encoding or bad TOML fail.
TEST(ReadOfficialProvider, RootStringOnly) {
  struct Case {
    std::optional<std::string> bytes;
    std::optional<std::string> provider;
    const char* error;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, nullptr},
      {"model_provider = \"openai\"\n", "openai", nullptr},
      {"model_provider = \"\"\n", "", nullptr},
      {"model_provider = 5\n", std::nullopt, nullptr},
      {"[x]\nmodel_provider = \"inner\"\n", std::nullopt, nullptr},
      {"model = \"m\"\n", std::nullopt, nullptr},
      {"model_provider = \"\xFF\"\n", std::nullopt, codex_text::kConfigNotUtf8.data()},
      {"model_provider = \n", std::nullopt, codex_text::kConfigNotToml.data()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.value_or("<absent>"));
    Result<std::optional<std::string>> provider = read_official_provider(c.bytes);
    if (c.error != nullptr) {
      ASSERT_FALSE(provider.ok());
      EXPECT_EQ(provider.error(), c.error);
    } else {
      ASSERT_TRUE(provider.ok()) << provider.error();
      EXPECT_EQ(*provider, c.provider);
    }
  }
}

// Replaces the first `from` in the manifest with `to`.
void edit_manifest(const CodexPaths& paths, const std::string& from, const std::string& to) {
  // The manifest is dereferenced unchecked; every caller has just created the backup.
  std::string text = *get_file(paths.manifest_path);
  size_t at = text.find(from);
  // An ASSERT in a void helper returns only from the helper; the test goes on, but the failure is
  // recorded.
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  put_file(paths.manifest_path, text);
}

TEST(OfficialBackup, DamagedOrForeignBackupGivesItsTextAndChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(CodexWorld&, const CodexPaths&)> damage;
    std::string_view expected;  // empty: the backup still verifies
  };
  const std::string auth_digest = sha256_hex(kAuth);
  const Case cases[] = {
      {"nothing changed", [](CodexWorld&, const CodexPaths&) {}, ""},
      {"manifest truncated",
       [](CodexWorld&, const CodexPaths& p) {
         std::string text = *get_file(p.manifest_path);
         // Half of the manifest cannot parse, so it reads as damaged rather than as no backup.
         put_file(p.manifest_path, text.substr(0, text.size() / 2));
       },
       codex_text::kManifestDamaged},
      {"manifest with a byte-order mark",
       [](CodexWorld&, const CodexPaths& p) { put_file(p.manifest_path, "\xEF\xBB\xBF" + *get_file(p.manifest_path)); },
       codex_text::kManifestDamaged},
      {"repeated key", [](CodexWorld&, const CodexPaths& p) { edit_manifest(p, "{\n", "{\n  \"version\": 1,\n"); },
       codex_text::kManifestDamaged},
      {"version 2", [](CodexWorld&, const CodexPaths& p) { edit_manifest(p, "\"version\": 1", "\"version\": 2"); },
       codex_text::kBackupMismatch},
      {"version 256",
       [](CodexWorld&, const CodexPaths& p) { edit_manifest(p, "\"version\": 1", "\"version\": 256"); },
       codex_text::kManifestDamaged},
      {"wrong home",
       [](CodexWorld& w, const CodexPaths& p) { edit_manifest(p, w.home + "\"", w.home + "-other\""); },
       codex_text::kBackupMismatch},
      {"home in other letter case",
       [](CodexWorld&, const CodexPaths& p) { edit_manifest(p, "/codex\"", "/Codex\""); },
       codex_text::kBackupMismatch},
      {"home with trailing and doubled slashes still matches",
       [](CodexWorld& w, const CodexPaths& p) {
         // Worked example: for a home "/x/codex", spelled is "/x//./codex/"; the stored home still
         // matches, while a change of letter case does not.
         std::string home = w.home;
         std::string spelled = home.substr(0, home.rfind('/')) + "//./codex/";
         edit_manifest(p, "\"" + home + "\"", "\"" + spelled + "\"");
       },
       ""},
      {"copy changed",
       [](CodexWorld&, const CodexPaths& p) { put_file(p.backup_dir + "/auth.json", kAuth + " "); },
       codex_text::kBackupDigestMismatch},
      {"copy deleted", [](CodexWorld&, const CodexPaths& p) { ::unlink((p.backup_dir + "/config.toml").c_str()); },
       codex_text::kBackupCopyMissing},
      {"digest in upper case",
       [auth_digest](CodexWorld&, const CodexPaths& p) {
         // Upper-casing the recorded digest makes verification fail: digests are compared as exact
         // text.
         std::string upper = auth_digest;
         for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         edit_manifest(p, auth_digest, upper);
       },
       codex_text::kBackupDigestMismatch},
      {"digest null",
       [auth_digest](CodexWorld&, const CodexPaths& p) { edit_manifest(p, "\"" + auth_digest + "\"", "null"); },
       codex_text::kBackupDigestMismatch},
      {"auth copy checked before config copy",
       [](CodexWorld&, const CodexPaths& p) {
         // With the auth copy changed and the config copy gone, the digest mismatch is what is
         // reported, which shows the auth copy is checked first.
         put_file(p.backup_dir + "/auth.json", "changed");
         ::unlink((p.backup_dir + "/config.toml").c_str());
       },
       codex_text::kBackupDigestMismatch},
      {"manifest is a folder",
       [](CodexWorld&, const CodexPaths& p) {
         ::unlink(p.manifest_path.c_str());
         // The manifest path becomes a folder holding a file, an entry of the wrong type, which
         // gives kBackupEntryInvalid rather than a missing manifest.
         put_file(p.manifest_path + "/x", "");
       },
       codex_text::kBackupEntryInvalid},
      {"not existed is not looked at",
       [](CodexWorld&, const CodexPaths& p) {
         // Once configExisted is false the config copy is not verified, so any bytes there leave
         // the backup valid.
         edit_manifest(p, "\"configExisted\": true", "\"configExisted\": false");
         put_file(p.backup_dir + "/config.toml", "anything");
       },
       ""},
  };
  // Within one operation the manifest it wrote is kept; a damaged file must
  // still be found damaged.
  for (const Case& c : cases) {
    // Each case runs twice, without and with a memo alive from creation through the reads.
    for (bool kept : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (kept ? ", manifest kept since it was written" : ""));
      CodexWorld world;
      make_official_codex(world);
      CodexPaths paths = world.paths();
      std::optional<BackupManifestMemo> memo;
      // The memo lives across the creation and both reads, so the reads may use the manifest kept
      // since the write; the damage done after it must still be found.
      if (kept) memo.emplace();
      ASSERT_TRUE(create_official_backup(world.app(), paths).ok());
      c.damage(world, paths);
      // Both reads must leave the whole tree and the database rows as they were, whether they
      // succeed or fail.
      auto before = tree_of(world.dir.path());
      auto rows = testing::thread_rows(paths.state_db_path);

      // official_backup_found and read_official_backup must agree: the same text on failure, and a
      // found backup exactly when it reads.
      Result<bool> found = official_backup_found(world.fs, paths);
      Result<std::optional<BackupManifest>> backup = read_official_backup(world.fs, paths);
      if (c.expected.empty()) {
        ASSERT_TRUE(found.ok()) << found.error();
        EXPECT_TRUE(*found);
        ASSERT_TRUE(backup.ok()) << backup.error();
        ASSERT_TRUE(backup->has_value());
        // The rows are not empty, so equality shows the threads were really recorded.
        EXPECT_FALSE(rows.empty());
        EXPECT_EQ((*backup)->thread_providers, rows);  // also when the memo kept the manifest it wrote
      } else {
        ASSERT_FALSE(found.ok());
        EXPECT_EQ(found.error(), c.expected);
        ASSERT_FALSE(backup.ok());
        EXPECT_EQ(backup.error(), c.expected);
      }
      EXPECT_EQ(tree_of(world.dir.path()), before);
      EXPECT_EQ(testing::thread_rows(paths.state_db_path), rows);
    }
  }
}

TEST(OfficialBackup, ChangedCodexHomeMakesTheBackupForeign) {
  CodexWorld world;
  make_official_codex(world);
  ASSERT_TRUE(create_official_backup(world.app(), world.paths()).ok());
  // Paths resolved after this point name another home, so the stored codex_home no longer matches
  // and the backup reads as foreign, not as absent.
  world.env.set("CODEX_HOME", world.dir / "other-codex");
  Result<std::optional<BackupManifest>> backup = read_official_backup(world.fs, world.paths());
  ASSERT_FALSE(backup.ok());
  EXPECT_EQ(backup.error(), codex_text::kBackupMismatch);
}

TEST(OfficialBackup, EveryInjectedFailureLeavesNoneOrAValidBackup) {
  int total = 0;
  {
    CodexWorld world;
    make_official_codex(world);
    CodexPaths paths = world.paths();
    int start = world.fs.calls();
    ASSERT_TRUE(create_official_backup(world.app(), paths).ok());
    // A clean run counts the file-system calls one creation makes; each of them is then failed in
    // turn, once and sticky.
    total = world.fs.calls() - start;
  }
  for (bool sticky : {false, true}) {
    for (int k = 1; k <= total; ++k) {
      SCOPED_TRACE(std::string(sticky ? "sticky" : "once") + " k=" + std::to_string(k));
      CodexWorld world;
      make_official_codex(world);
      CodexPaths paths = world.paths();
      auto codex_before = tree_of(world.home);
      // Odd k fail with EIO and even k with EACCES.
      world.fs.fail_at(k, k % 2 ? EIO : EACCES, sticky);
      Status created = create_official_backup(world.app(), paths);
      world.fs.clear_fault();
      // Every k is within the clean run's call count, so a fault must have fired.
      ASSERT_TRUE(world.fs.failed_call().has_value());
      const std::string call = *world.fs.failed_call();
      SCOPED_TRACE(call);

      EXPECT_EQ(tree_of(world.home), codex_before) << "the Codex files are never touched";
      bool cleanup_failed = false;
      // In sticky runs the scan covers the failed call and every traced call after it; an unlink
      // among them may itself have failed, and then a leftover temporary file is allowed.
      for (size_t i = static_cast<size_t>(k - 1); sticky && i < world.fs.trace().size(); ++i) {
        cleanup_failed |= world.fs.trace()[i].rfind("unlink ", 0) == 0;
      }
      for (const auto& [path, bytes] : tree_of(paths.backup_dir)) {
        if (cleanup_failed) break;
        EXPECT_EQ(path.find(".tmp"), std::string::npos) << path << " left behind";
      }

      // A copy is absent or whole, manifest or not.
      EXPECT_TRUE(get_file(paths.backup_dir + "/auth.json").value_or(kAuth) == kAuth);
      // value_or stands in the expected bytes when a copy is absent, so only a partial or
      // different copy fails.
      EXPECT_TRUE(get_file(paths.backup_dir + "/config.toml").value_or(kConfig) == kConfig);

      // With the fault gone, what is there is no backup or a valid one.
      Result<std::optional<BackupManifest>> backup = read_official_backup(world.fs, paths);
      // After the fault is cleared, whatever was left must read without error.
      ASSERT_TRUE(backup.ok()) << backup.error();
      // A reported success must leave a backup; a failure may leave none or a valid one.
      if (created.ok()) {
        EXPECT_TRUE(backup->has_value()) << "success without a backup";
      }
      // A failed look-up of a Codex file or of the database counts as absent,
      // as every presence check does; no other fault changes what is recorded.
      bool codex_stat = call == "stat " + paths.auth_path || call == "stat " + paths.config_path ||
                        call == "stat " + paths.state_db_path;
      // A failed stat of a Codex file or the database records that file as absent, so the manifest
      // may differ; after any other fault, a manifest present must be exactly the one a clean run
      // writes.
      if (backup->has_value() && !codex_stat) {
        // Version 1, this home, both files present, their digests, provider "custom" and the
        // seeded threads.
        BackupManifest official{1, world.home, true, true, sha256_hex(kAuth), sha256_hex(kConfig), "custom", kThreads};
        EXPECT_EQ(get_file(paths.manifest_path), serialize_backup_manifest(official));
      }
    }
  }
}

TEST(OfficialBackup, ReadOnlyApplicationDataFolderFailsBeforeAnyCopy) {
  CodexWorld world;
  make_official_codex(world);
  CodexPaths paths = world.paths();
  std::string parent = world.app_data;
  // put_file creates the application data folder, which must exist before it can be made
  // read-only.
  put_file(parent + "/.keep", "");
  auto before = tree_of(world.dir.path());
  std::string why;
  std::optional<testing::ReadOnlyRun> run = testing::run_with_read_only_folder(
      world.dir.path(), parent,
      [&] {
        testing::SteppingClock clock;
        testing::FakeEnvironment env;
        // The backup runs here against the real file system, since the read-only folder is real;
        // paths were resolved beforehand.
        CodexApp app{env, real_file_system(), clock, [] { return std::optional<std::string>(); }, 200};
        Status s = create_official_backup(app, paths);
        return s.ok() ? std::string() : s.error();
      },
      &why);
  // When no way to make the folder read-only is available, the test skips with the reason given.
  if (!run) GTEST_SKIP() << why;
  std::cout << "read-only folder by " << run->how << "\n";
  // The backup folder cannot be created inside the read-only folder, and the unchanged tree shows
  // no copy was written before that.
  EXPECT_EQ(run->result, codex_text::kBackupDirNotCreatable);
  EXPECT_EQ(tree_of(world.dir.path()), before);
}

}  // namespace
}  // namespace velloran
