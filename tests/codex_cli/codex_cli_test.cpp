// The real Codex CLI after an apply: its model request goes to the relay's
// model URL with the account's API key, and a restore brings the official
// files back byte for byte.
//
// The CLI is the pinned one that scripts/install-deps.sh installs (the test
// skips without it, and fails under CI). The test runs in a private network
// namespace with only loopback, so neither the CLI nor the relay can reach
// anything else.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "codex_cli/support/bounded_process.h"
#include "codex_cli/support/codex_cli.h"
#include "codex_cli/support/private_network.h"
#include "codex_config/codex_apply.h"
#include "codex_config/codex_diagnose.h"
#include "codex_config/codex_restore.h"
#include "codex_config/state_db.h"
#include "codex_config/support/codex_sessions.h"
#include "codex_config/support/forwarding_file_system.h"
#include "test_relay/test_relay.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using test_relay::RecordedRequest;
using test_relay::ScriptedResponse;
using test_relay::TestRelay;

const char* const kApiKey = "sk-relay-e2e-7f3a91c2";
const char* const kAccountId = "acc-cli";

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The CLI's output, without the API key, for a failure message.
std::string output_of(const fs::path& log) {
  std::string text = read_file(log).value_or("(no output)");
  for (size_t at; (at = text.find(kApiKey)) != std::string::npos;) text.replace(at, std::string(kApiKey).size(), "<key>");
  if (text.size() > 4000) text = "..." + text.substr(text.size() - 4000);
  return text;
}

class FixedEnvironment final : public Environment {
 public:
  explicit FixedEnvironment(std::string codex_home) : codex_home_(std::move(codex_home)) {}
  std::optional<std::string> get(const std::string& name) const override {
    if (name == "CODEX_HOME") return codex_home_;
    return std::nullopt;
  }

 private:
  std::string codex_home_;
};

class CodexCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velloran-codex-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    home_ = root_ / "codex";
    for (const fs::path& folder : {home_, root_ / "user", root_ / "work"}) fs::create_directories(folder);

    // The CLI, then a private network, then the loopback relay in it.
    Result<std::string> launcher = testing::codex_cli();
    if (!launcher) VELLORAN_NEEDS(launcher.error());
    launcher_ = *launcher;
    if (Status isolated = testing::enter_private_network(); !isolated) {
      VELLORAN_NEEDS("no private network namespace: " + isolated.error());
    }
    Result<std::unique_ptr<TestRelay>> started = TestRelay::start();
    ASSERT_TRUE(started.ok()) << started.error();
    relay_ = std::move(*started);
    relay_->handle("GET", "", [](const RecordedRequest&) { return ScriptedResponse::json(404, Json::object()); });
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Runs `codex exec` once in the work folder against the Codex home, with
  // `args` after "exec".
  int run_codex(const std::string& launcher, const std::string& log_name,
                const std::vector<std::string>& args = {"--skip-git-repo-check", "Reply with the word ok."}) {
    testing::ProcessSpec spec;
    spec.argv = {launcher, "exec"};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    std::string path = "/usr/local/bin:/usr/bin:/bin";
    if (const char* current = std::getenv("PATH")) path = current;
    spec.env = {"PATH=" + path, "HOME=" + (root_ / "user").string(), "CODEX_HOME=" + home_.string(),
                "LANG=C.UTF-8", "NO_COLOR=1"};
    spec.working_folder = (root_ / "work").string();
    spec.output_path = (root_ / log_name).string();
    spec.limit = std::chrono::seconds(60);
    Result<int> exit = testing::run_bounded(spec);
    EXPECT_TRUE(exit.ok()) << "codex exec " << (exit.ok() ? "" : exit.error()) << "\n" << output_of(spec.output_path);
    return exit.ok() ? *exit : -1;
  }

  std::vector<ThreadProvider> threads() {
    Result<std::vector<ThreadProvider>> rows =
        read_thread_providers(real_file_system(), (home_ / "state_5.sqlite").string(), 5000);
    EXPECT_TRUE(rows.ok()) << rows.error();
    return rows.ok() ? *rows : std::vector<ThreadProvider>();
  }

  fs::path root_;
  fs::path home_;
  std::string launcher_;
  std::unique_ptr<TestRelay> relay_;
};

std::vector<RecordedRequest> posts_to(const TestRelay& relay, const std::string& endpoint) {
  std::vector<RecordedRequest> result;
  for (const RecordedRequest& request : relay.requests()) {
    if (request.method == "POST" && request.endpoint == endpoint) result.push_back(request);
  }
  return result;
}

TEST_F(CodexCliTest, AppliedCliSendsItsModelRequestToTheRelayAndRestoreBringsOfficialFilesBack) {
  const std::string* launcher = &launcher_;
  TestRelay& relay = *relay_;
  // Any model request gets a plain refusal: what counts is what was sent.
  relay.handle("POST", "", [](const RecordedRequest&) {
    return ScriptedResponse::json(400, Json{{"error", {{"message", "test relay"}, {"type", "invalid_request_error"}}}});
  });

  // The official setup: a provider of the user's own (served by the same
  // loopback relay under another path) and an API-key sign-in. A first CLI
  // run makes the task database and one thread on that provider.
  const std::string official_config =
      "# my own settings\n"
      "model_provider = \"official\"\n"
      "model = \"o-official\"\n"
      "\n"
      "[model_providers.official]\n"
      "name = \"official\"\n"
      "base_url = \"" + relay.base_url() + "official/v1\"\n"
      "wire_api = \"responses\"\n";
  const std::string official_auth = "{\n  \"OPENAI_API_KEY\": \"sk-official-user\",\n  \"auth_mode\": \"apikey\"\n}\n";
  write_file(home_ / "config.toml", official_config);
  write_file(home_ / "auth.json", official_auth);
  run_codex(*launcher, "official-run.log");
  ASSERT_FALSE(posts_to(relay, "official/v1/responses").empty())
      << "the official run sent no model request\n" << output_of(root_ / "official-run.log");
  std::vector<ThreadProvider> official_threads = threads();
  ASSERT_FALSE(official_threads.empty()) << "the CLI made no thread in state_5.sqlite";
  for (const ThreadProvider& thread : official_threads) EXPECT_EQ(thread.provider, "official");
  // Codex may rewrite its files itself; the official baseline is what is
  // there right before the apply.
  const std::optional<std::string> auth_before = read_file(home_ / "auth.json");
  const std::optional<std::string> config_before = read_file(home_ / "config.toml");
  ASSERT_TRUE(auth_before && config_before);

  testing::CodexSessions sessions;
  sessions.put(kAccountId, relay.base_url(), kApiKey);
  FixedEnvironment env(home_.string());
  const std::string app_data = (root_ / "data" / "com.vantiro.customer").string();
  CodexApp app{env, real_file_system(), system_clock(), [app_data]() -> std::optional<std::string> { return app_data; }};

  Result<CodexConfigReport> applied = apply_codex_config(app, sessions.store, kAccountId);
  ASSERT_TRUE(applied.ok()) << applied.error();
  EXPECT_TRUE(applied->healthy);
  EXPECT_EQ(applied->repaired_sessions, official_threads.size());
  const std::string model_url = relay.base_url() + "v1";
  EXPECT_EQ(applied->relay_url, model_url);

  size_t relay_requests_before = posts_to(relay, "v1/responses").size();
  EXPECT_EQ(relay_requests_before, 0u);
  run_codex(*launcher, "relay-run.log");
  std::vector<RecordedRequest> model_requests = posts_to(relay, "v1/responses");
  ASSERT_FALSE(model_requests.empty()) << "no request at " << model_url << "/responses\n"
                                       << output_of(root_ / "relay-run.log");
  for (const RecordedRequest& request : model_requests) {
    // Compared without printing: the header carries the key.
    std::optional<std::string> authorization = request.header("Authorization");
    EXPECT_TRUE(authorization && *authorization == std::string("Bearer ") + kApiKey)
        << "the model request did not carry the account's API key as a bearer token";
    EXPECT_FALSE(request.tls);
  }
  for (const ThreadProvider& thread : threads()) EXPECT_EQ(thread.provider, "vantiro") << thread.id;

  Result<CodexConfigReport> restored = restore_official_codex_config(app);
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_EQ(read_file(home_ / "auth.json"), auth_before);
  EXPECT_EQ(read_file(home_ / "config.toml"), config_before);
  // Recorded threads get their own provider back; the one the relay run made
  // gets the official provider.
  std::vector<ThreadProvider> after = threads();
  EXPECT_GE(after.size(), official_threads.size());
  for (const ThreadProvider& thread : after) EXPECT_EQ(thread.provider, "official") << thread.id;
  EXPECT_FALSE(fs::exists(fs::path(app_data) / "codex-active-account"));
}

// A model answer that completes the turn: one assistant message, streamed as
// the Responses API streams it.
ScriptedResponse completed_turn() {
  const std::string id = "resp_test_1";
  Json created = {{"type", "response.created"}, {"response", {{"id", id}}}};
  Json item = {{"type", "response.output_item.done"},
               {"item",
                {{"type", "message"},
                 {"role", "assistant"},
                 {"id", "msg_test_1"},
                 {"content", Json::array({{{"type", "output_text"}, {"text", "ok"}}})}}}};
  Json completed = {{"type", "response.completed"},
                    {"response",
                     {{"id", id},
                      {"usage",
                       {{"input_tokens", 1},
                        {"input_tokens_details", nullptr},
                        {"output_tokens", 1},
                        {"output_tokens_details", nullptr},
                        {"total_tokens", 2}}}}}};
  std::string body;
  for (const Json& event : {created, item, completed}) {
    body += "event: " + event["type"].get<std::string>() + "\ndata: " + event.dump() + "\n\n";
  }
  return ScriptedResponse::text(200, body, "text/event-stream");
}

// The file system of the process, ended right after auth.json was replaced:
// an apply killed between its first and its second file.
class KilledAfterAuthJson final : public testing::ForwardingFileSystem {
 public:
  int rename(const std::string& from, const std::string& to) override {
    int result = inner_.rename(from, to);
    if (result == 0 && fs::path(to).filename() == "auth.json" && fs::path(to).parent_path().filename() == "codex") {
      _exit(0);
    }
    return result;
  }
};

TEST_F(CodexCliTest, RestoreAfterAnInterruptedApplyResumesAnOldThreadOnTheOfficialProvider) {
  const std::string* launcher = &launcher_;
  TestRelay& relay = *relay_;
  relay.handle("POST", "", [](const RecordedRequest&) { return completed_turn(); });

  const std::string official_key = "sk-official-user-5d21";
  write_file(home_ / "config.toml",
             "model_provider = \"official\"\n"
             "model = \"o-official\"\n"
             "\n"
             "[model_providers.official]\n"
             "name = \"official\"\n"
             "base_url = \"" + relay.base_url() + "official/v1\"\n"
             "wire_api = \"responses\"\n"
             "requires_openai_auth = true\n");
  write_file(home_ / "auth.json", "{\n  \"OPENAI_API_KEY\": \"" + official_key + "\",\n  \"auth_mode\": \"apikey\"\n}\n");
  // The official run completes a turn and leaves one thread to resume later.
  ASSERT_EQ(run_codex(*launcher, "official-run.log"), 0) << output_of(root_ / "official-run.log");
  std::vector<ThreadProvider> official_threads = threads();
  ASSERT_EQ(official_threads.size(), 1u) << output_of(root_ / "official-run.log");
  const std::string thread_id = official_threads[0].id;
  const std::optional<std::string> auth_before = read_file(home_ / "auth.json");
  const std::optional<std::string> config_before = read_file(home_ / "config.toml");

  testing::CodexSessions sessions;
  sessions.put(kAccountId, relay.base_url(), kApiKey);
  FixedEnvironment env(home_.string());
  const std::string app_data = (root_ / "data" / "com.vantiro.customer").string();
  auto data_folder = [app_data]() -> std::optional<std::string> { return app_data; };
  CodexApp app{env, real_file_system(), system_clock(), data_folder};

  // The apply is killed once auth.json holds the relay key, config.toml
  // still naming the official provider.
  pid_t child = fork();
  if (child == 0) {
    KilledAfterAuthJson killed;
    CodexApp dying{env, killed, system_clock(), data_folder};
    (void)apply_codex_config(dying, sessions.store, kAccountId);
    _exit(3);  // not killed: the apply never reached auth.json
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the apply was not interrupted where meant";
  ASSERT_NE(read_file(home_ / "auth.json"), auth_before);
  ASSERT_EQ(read_file(home_ / "config.toml"), config_before);

  Result<CodexConfigReport> diagnosis = diagnose_codex_config(app, sessions.store, std::nullopt);
  ASSERT_TRUE(diagnosis.ok()) << diagnosis.error();
  EXPECT_FALSE(diagnosis->healthy);
  ASSERT_FALSE(diagnosis->issues.empty());
  EXPECT_EQ(diagnosis->issues.front(), "上次对 Codex 配置的更改未完成，请重新应用或恢复官方配置。");

  Result<CodexConfigReport> restored = restore_official_codex_config(app);
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_EQ(read_file(home_ / "auth.json"), auth_before);
  EXPECT_EQ(read_file(home_ / "config.toml"), config_before);
  Result<CodexConfigReport> healthy = diagnose_codex_config(app, sessions.store, std::nullopt);
  ASSERT_TRUE(healthy.ok()) << healthy.error();
  EXPECT_TRUE(healthy->healthy);

  // The old thread resumes by its id, its turn completes, and every model
  // request goes to the official provider with the official key.
  size_t official_before = posts_to(relay, "official/v1/responses").size();
  ASSERT_EQ(run_codex(*launcher, "resume-run.log",
                      {"--skip-git-repo-check", "resume", thread_id, "Reply with the word ok again."}),
            0)
      << output_of(root_ / "resume-run.log");
  std::vector<RecordedRequest> official_requests = posts_to(relay, "official/v1/responses");
  ASSERT_GT(official_requests.size(), official_before) << output_of(root_ / "resume-run.log");
  for (size_t i = official_before; i < official_requests.size(); ++i) {
    std::optional<std::string> authorization = official_requests[i].header("Authorization");
    EXPECT_TRUE(authorization && *authorization == "Bearer " + official_key)
        << "a model request did not carry the official key";
  }
  EXPECT_TRUE(posts_to(relay, "v1/responses").empty()) << "a request went to the relay's model URL";
  std::vector<ThreadProvider> after = threads();
  ASSERT_EQ(after.size(), 1u) << "the resume made a new thread";
  EXPECT_EQ(after[0].id, thread_id);
  EXPECT_EQ(after[0].provider, "official");
}

}  // namespace
}  // namespace velloran
