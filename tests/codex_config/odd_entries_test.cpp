// Entries of the wrong type at every path the Codex commands read or write: a
// link, a folder, a FIFO, a huge sparse file. Each row answers its own text
// (or succeeds), leaves what a link points to as it was, and ends at once:
// nothing waits on a FIFO and nothing reads a huge file.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "codex_config/codex_diagnose.h"
#include "codex_config/codex_errors.h"
#include "codex_config/codex_restore.h"
#include "codex_config/support/memory_temp_dir.h"
#include "codex_config/support/odd_entry.h"
#include "codex_config/support/official_scene.h"
#include "codex_config/support/test_files.h"

namespace velloran {
namespace {

using testing::OddKind;
using testing::OfficialScene;
using testing::Operation;

// What one call answers: success (a diagnosis also says whether it found the
// files healthy), or its failure text.
constexpr std::string_view kOk = "ok";
constexpr std::string_view kUnhealthy = "ok, unhealthy";

enum class Call { kApply, kRestore, kDiagnose };
const char* name_of(Call call) {
  switch (call) {
    case Call::kApply: return "apply";
    case Call::kRestore: return "restore";
    case Call::kDiagnose: return "diagnose";
  }
  return "?";
}

// Where an odd entry goes, and what a link there points to: a file or a
// folder outside, holding what the path would hold, so that a call that
// followed the link would succeed on it and change it.
enum class Place {
  kCodexConfig,
  kCodexAuth,
  kRecord,
  kLock,
  kActiveAccount,
  kBackupFolder,
  kManifest,
  kBackupAuth,
  kBackupConfig,
};

struct Row {
  Place place;
  OddKind kind;
  std::string_view apply;
  std::string_view restore;
  std::string_view diagnose;
};

std::string path_of(const OfficialScene& scene, Place place) {
  const std::string& data = scene.world.app_data;
  switch (place) {
    case Place::kCodexConfig: return scene.world.home + "/config.toml";
    case Place::kCodexAuth: return scene.world.home + "/auth.json";
    case Place::kRecord: return data + "/codex-operation-record";
    case Place::kLock: return data + "/codex-operation.lock";
    case Place::kActiveAccount: return data + "/codex-active-account";
    case Place::kBackupFolder: return scene.backup_dir();
    case Place::kManifest: return scene.backup_dir() + "/manifest.json";
    case Place::kBackupAuth: return scene.backup_dir() + "/auth.json";
    case Place::kBackupConfig: return scene.backup_dir() + "/config.toml";
  }
  return "";
}

const char* name_of(Place place) {
  switch (place) {
    case Place::kCodexConfig: return "config.toml";
    case Place::kCodexAuth: return "auth.json";
    case Place::kRecord: return "operation record";
    case Place::kLock: return "lock file";
    case Place::kActiveAccount: return "active account";
    case Place::kBackupFolder: return "backup folder";
    case Place::kManifest: return "manifest";
    case Place::kBackupAuth: return "backup auth.json";
    case Place::kBackupConfig: return "backup config.toml";
  }
  return "?";
}

std::vector<Row> rows() {
  using namespace codex_text;
  using K = OddKind;
  std::vector<Row> all;
  for (K kind : {K::kFolder, K::kFifo, K::kHugeFile}) {
    all.push_back({Place::kCodexConfig, kind, kConfigUnreadable, kConfigUnreadable, kConfigUnreadable});
    all.push_back({Place::kCodexAuth, kind, kAuthUnreadable, kFileUnreadable, kUnhealthy});
  }
  // A record of any type marks an unfinished change; the next apply or
  // restore replaces it, unless it is a folder that holds something.
  for (K kind : {K::kLink, K::kDanglingLink, K::kFolder, K::kFifo, K::kHugeFile}) {
    all.push_back({Place::kRecord, kind, kOk, kOk, kUnhealthy});
  }
  all.push_back({Place::kRecord, K::kFullFolder, kOperationRecordInvalid, kOperationRecordInvalid, kUnhealthy});
  for (K kind : {K::kLink, K::kDanglingLink, K::kFolder, K::kFullFolder, K::kFifo}) {
    all.push_back({Place::kLock, kind, kOperationLockInvalid, kOperationLockInvalid, kOperationLockInvalid});
  }
  all.push_back({Place::kLock, K::kHugeFile, kOk, kOk, kOk});  // never read
  for (K kind : {K::kLink, K::kDanglingLink, K::kFifo}) {
    all.push_back({Place::kActiveAccount, kind, kOk, kOk, kActiveAccountInvalid});
  }
  // A folder there is left to the last step of each, which fails and rolls
  // back.
  for (K kind : {K::kFolder, K::kFullFolder}) {
    all.push_back({Place::kActiveAccount, kind, kActiveAccountFolder, kFileNotRemovable, kActiveAccountFolder});
  }
  // Apply reads the applied account to report it; restore removes the file.
  all.push_back({Place::kActiveAccount, K::kHugeFile, kStateReadFailed, kOk, kStateReadFailed});
  all.push_back({Place::kBackupFolder, K::kLink, kBackupEntryInvalid, kBackupEntryInvalid, kBackupEntryInvalid});
  // No folder: no backup.
  for (K kind : {K::kFifo, K::kHugeFile}) {
    all.push_back({Place::kBackupFolder, kind, kBackupDirNotCreatable, kBackupNotFound, kOk});
  }
  for (K kind : {K::kLink, K::kDanglingLink, K::kFolder, K::kFullFolder, K::kFifo}) {
    for (Place place : {Place::kManifest, Place::kBackupAuth, Place::kBackupConfig}) {
      all.push_back({place, kind, kBackupEntryInvalid, kBackupEntryInvalid, kBackupEntryInvalid});
    }
  }
  all.push_back({Place::kManifest, K::kHugeFile, kManifestUnreadable, kManifestUnreadable, kManifestUnreadable});
  for (Place place : {Place::kBackupAuth, Place::kBackupConfig}) {
    all.push_back({place, K::kHugeFile, kBackupDigestMismatch, kBackupDigestMismatch, kBackupDigestMismatch});
  }
  return all;
}

std::string answer_of(const Result<CodexConfigReport>& report) {
  if (!report) return report.error();
  return std::string(report->healthy ? kOk : kUnhealthy);
}

TEST(OddEntries, AnswerAtOnceAndTouchNothingALinkPointsTo) {
  testing::MemoryTempDir memory;  // many small worlds
  for (const Row& row : rows()) {
    for (Call call : {Call::kApply, Call::kRestore, Call::kDiagnose}) {
      SCOPED_TRACE(std::string(name_of(row.place)) + " as " + name_of(row.kind) + ", " + name_of(call));
      OfficialScene scene(Operation::kSecondApply);
      std::string path = path_of(scene, row.place);
      // Outside: what a link points to, a copy of what the path holds, and
      // a file of the user's beside it.
      std::string outside = scene.world.dir / "outside";
      testing::put_file(outside + "/users-own", "the user's own file\n");
      std::string copy = outside + "/copy";
      if (row.place == Place::kBackupFolder) {
        std::filesystem::copy(path, copy, std::filesystem::copy_options::recursive);
      } else if (testing::exists(path)) {
        std::filesystem::copy_file(path, copy);
      } else {
        testing::put_file(copy, "acc-1");
      }
      ::chmod(copy.c_str(), 0644);
      std::map<std::string, std::string> outside_before = testing::tree_of(outside);
      testing::plant_odd_entry(path, row.kind, copy);

      std::string answer;
      std::vector<std::string> fifos = {path};
      ASSERT_TRUE(testing::ends_in_time(
          [&] {
            Result<CodexConfigReport> report = [&]() -> Result<CodexConfigReport> {
              switch (call) {
                case Call::kApply: return scene.run(Operation::kSecondApply);
                case Call::kRestore: return scene.run(Operation::kRestore);
                case Call::kDiagnose:
                  return diagnose_codex_config(scene.world.app(), scene.sessions.store, std::nullopt);
              }
              return fail("?");
            }();
            answer = answer_of(report);
          },
          fifos));
      std::string_view expected = call == Call::kApply ? row.apply : call == Call::kRestore ? row.restore : row.diagnose;
      EXPECT_EQ(answer, expected);
      EXPECT_EQ(testing::tree_of(outside), outside_before);
      if (!std::filesystem::is_directory(copy)) {
        EXPECT_EQ(testing::mode_of(copy), mode_t{0644});
      }
    }
  }
}

}  // namespace
}  // namespace velloran
