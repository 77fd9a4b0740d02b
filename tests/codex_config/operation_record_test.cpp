// The operation record: written before the first change, removed after the
// last step, reported by diagnosis while it is there; and the stale
// temporaries that every operation clears first.
#include "codex_config/operation_record.h"

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "codex_config/codex_apply.h"
#include "codex_config/codex_diagnose.h"
#include "codex_config/codex_restore.h"
#include "codex_config/stale_temporaries.h"
#include "codex_config/support/official_scene.h"

namespace velloran {
namespace {

using testing::exists;
using testing::get_file;
using testing::OfficialScene;
using testing::Operation;
using testing::put_file;

const std::string kUnfinished = "上次对 Codex 配置的更改未完成，请重新应用或恢复官方配置。";

std::string record_path(const OfficialScene& scene) { return scene.world.app_data + "/codex-operation-record"; }

TEST(OperationRecord, DiagnosisReportsItFirstAndUnhealthy) {
  for (Operation operation : {Operation::kFirstApply, Operation::kSecondApply}) {
    SCOPED_TRACE(testing::name_of(operation));
    OfficialScene scene(operation);  // official files, or acc-1 applied
    Result<CodexConfigReport> clean = diagnose_codex_config(scene.world.app(), scene.sessions.store, std::nullopt);
    ASSERT_TRUE(clean.ok()) << clean.error();
    EXPECT_TRUE(clean->healthy);

    put_file(record_path(scene), "apply\n");
    Result<CodexConfigReport> report = diagnose_codex_config(scene.world.app(), scene.sessions.store, std::nullopt);
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_FALSE(report->healthy);
    EXPECT_EQ(report->issues, std::vector<std::string>{kUnfinished});

    // Ahead of the issues of the files themselves.
    Result<CodexConfigReport> other = diagnose_codex_config(scene.world.app(), scene.sessions.store, "acc-2");
    ASSERT_TRUE(other.ok()) << other.error();
    ASSERT_GE(other->issues.size(), 2u);
    EXPECT_EQ(other->issues[0], kUnfinished);
    EXPECT_EQ(other->issues[1], "Codex API Key 与当前账号不一致。");
  }
}

TEST(OperationRecord, ALookUpThatFailsCountsAsARecord) {
  // Only "nothing there" means no unfinished change: a look-up that fails
  // otherwise must not let diagnosis call the files healthy.
  for (int error_number : {EIO, EACCES, ENOMEM}) {
    SCOPED_TRACE(error_number);
    OfficialScene scene(Operation::kSecondApply);  // healthy without a record
    scene.world.fs.fail_call("stat " + record_path(scene), error_number);
    Result<CodexConfigReport> report = diagnose_codex_config(scene.world.app(), scene.sessions.store, std::nullopt);
    EXPECT_EQ(scene.world.fs.failed_call(), "stat " + record_path(scene));
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_FALSE(report->healthy);
    EXPECT_EQ(report->issues, std::vector<std::string>{kUnfinished});
  }
}

TEST(OperationRecord, ApplyAndRestoreCompleteOverItAndRemoveIt) {
  for (Operation operation : {Operation::kFirstApply, Operation::kSecondApply, Operation::kRestore}) {
    SCOPED_TRACE(testing::name_of(operation));
    OfficialScene scene(operation);
    put_file(record_path(scene), "apply\n");
    Result<CodexConfigReport> report = scene.run(operation);
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_FALSE(exists(record_path(scene)));
    Result<CodexConfigReport> diagnosis = diagnose_codex_config(scene.world.app(), scene.sessions.store, std::nullopt);
    ASSERT_TRUE(diagnosis.ok()) << diagnosis.error();
    EXPECT_TRUE(diagnosis->healthy);
  }
}

TEST(OperationRecord, CleanRollbackRemovesOnlyItsOwnRecord) {
  for (bool left_before : {false, true}) {
    SCOPED_TRACE(left_before ? "a record was left before" : "no record before");
    OfficialScene scene(Operation::kFirstApply);
    if (left_before) put_file(record_path(scene), "restore\n");
    // The last step fails: a folder stands where the account is recorded.
    std::filesystem::create_directories(scene.world.app_data + "/codex-active-account");
    Result<CodexConfigReport> report = scene.run(Operation::kFirstApply);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().rfind("CODEX_ROLLBACK_FAILED", 0), std::string::npos) << report.error();
    EXPECT_EQ(get_file(scene.world.home + "/auth.json"), testing::kOfficialAuth);
    // Put back to a state that an earlier change left unfinished, the record
    // must stay; put back to a finished state, it goes.
    EXPECT_EQ(exists(record_path(scene)), left_before);
  }
}

TEST(StaleTemporaries, OnlyOurOwnNamesAreRecognised) {
  const std::vector<std::string> names = {"auth.json", "config.toml"};
  struct Case {
    const char* entry;
    bool stale;
  };
  const Case cases[] = {
      {".auth.json.1765500000123456789.tmp", true}, {".config.toml.0.tmp", true},
      {".vantiro-write-probe-17655", true},         {".auth.json.tmp", false},
      {".auth.json.12a.tmp", false},                {"auth.json.1.tmp", false},
      {".other.json.1.tmp", false},                 {".auth.json.1.tmp.bak", false},
      {".vantiro-write-probe-", false},             {".vantiro-write-probe-1x", false},
      {".auth.json.1.previous", false},             {"auth.json", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_stale_temporary_name(c.entry, names), c.stale) << c.entry;
}

TEST(StaleTemporaries, EveryOperationRemovesThemAndNothingElse) {
  for (Operation operation : {Operation::kFirstApply, Operation::kRestore}) {
    SCOPED_TRACE(testing::name_of(operation));
    OfficialScene scene(operation);
    const std::string home = scene.world.home;
    const std::string backup = scene.backup_dir();
    const std::string data = scene.world.app_data;
    for (const std::string& leftover :
         {home + "/.auth.json.1765500000000000001.tmp", home + "/.config.toml.2.tmp",
          home + "/.vantiro-write-probe-3", backup + "/.manifest.json.4.tmp", backup + "/.auth.json.5.tmp",
          data + "/.codex-active-account.6.tmp", data + "/.codex-operation-record.7.tmp"}) {
      put_file(leftover, "{\"OPENAI_API_KEY\":\"sk-left-behind\"}");
    }
    const std::vector<std::string> foreign = {home + "/.auth.json.tmp", home + "/notes.1.tmp",
                                              home + "/.session.8.tmp", data + "/.page.json.9.tmp"};
    for (const std::string& path : foreign) put_file(path, "not ours");
    Result<CodexConfigReport> report = scene.run(operation);
    ASSERT_TRUE(report.ok()) << report.error();
    std::vector<std::string> left;
    for (const std::string& folder : {home, backup, data}) {
      for (const auto& [path, bytes] : testing::tree_of(folder)) {
        if (bytes == "{\"OPENAI_API_KEY\":\"sk-left-behind\"}") left.push_back(folder + "/" + path);
      }
    }
    EXPECT_EQ(left, std::vector<std::string>());
    for (const std::string& path : foreign) EXPECT_EQ(get_file(path), "not ours") << path;
  }
}

}  // namespace
}  // namespace velloran
