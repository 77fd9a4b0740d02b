// The standalone relay program: it starts on a loopback port, takes a script
// file, prints where it listens, answers, and stops on SIGTERM.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/json.h"

// posix_spawn needs the parent's environment passed explicitly, so the child sees the same
// variables.
extern char** environ;

namespace velloran::test_relay {
namespace {

// libcurl treats any return other than the byte count it passed as an error and aborts the
// transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

struct Reply {
  long status = 0;
  std::string body;
};

// A status of 0 means the transfer itself failed. An empty proxy turns off any proxy taken from
// the environment, and the root file with no CA directory makes only the relay's own root trusted.
Reply get(const std::string& url, const std::string& ca_file) {
  Reply reply;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_cleanup(curl);
  return reply;
}

TEST(StandaloneRelay, ServesHttpsWithAScriptFileUntilTerminated) {
  char folder_template[] = "/tmp/velloran-relay-XXXXXX";
  // mkdtemp fills in the X characters in place, so the array then holds the real folder name.
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  const std::string script = folder + "/script.json", ca = folder + "/root.pem";
  std::ofstream(script) << R"({"data": {"api/v1/customer/groups": []},
    "responses": [{"method": "GET", "endpoint": "api/v1/keys", "status": 503, "body": "down"}]})";

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end, and the child closes its own copy of
  // the read end.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = VELLORAN_TEST_RELAY_PROGRAM;
  std::vector<std::string> args = {program, "--https", "--ca-out", ca, "--prefix", "relay/", "--script", script};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that a read gets end-of-file if the child exits before
  // printing its line.
  close(out[1]);

  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  // The relay prints one JSON line once it listens, so reading up to the first newline also waits
  // until it is ready.
  auto started = parse_json(line);
  ASSERT_TRUE(started.ok()) << line;
  const std::string base = (*started)["base_url"].get<std::string>();
  EXPECT_EQ(base.rfind("https://127.0.0.1:", 0), 0u);
  // The prefix "relay/" is six characters, which is why six characters are cut off below to reach
  // the server root.
  EXPECT_EQ(base.substr(base.size() - 6), "relay/");

  Reply groups = get(base + "api/v1/customer/groups", ca);
  // The scripted data for groups does not bypass authentication; without a token the model answers
  // 401.
  EXPECT_EQ(groups.status, 401);  // no bearer token
  Reply keys = get(base + "api/v1/keys", ca);
  // A queued response is used before the model, so it is returned even without a token.
  EXPECT_EQ(keys.status, 503);
  EXPECT_EQ(keys.body, "down");
  std::string root = base.substr(0, base.size() - 6);
  Reply recorded = get(root + "__relay/requests", ca);
  auto requests = parse_json(recorded.body);
  ASSERT_TRUE(requests.ok());
  // Only the groups and keys requests are logged, because control paths such as __relay/requests
  // are answered before anything is recorded.
  EXPECT_EQ(requests->size(), 2u);

  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The relay blocks SIGTERM and takes it with sigwait, so it exits normally with 0 instead of
  // being killed by the signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velloran::test_relay
