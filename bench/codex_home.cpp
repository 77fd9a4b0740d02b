// Building the benchmarks' Codex home.
#include "bench/codex_home.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velloran::bench {
namespace {

// Any SQLite code other than OK, DONE or ROW throws, with the handle's own error message, so the
// same check serves for open, exec, prepare and step results.
void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
  }
}

// Reads the whole file as raw bytes and throws when it cannot be opened.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Seven entries picked by row number modulo seven, four of them "openai": rows 0, 1, 2 and 6 of
// every seven get "openai", row 3 "openrouter", 4 "azure", 5 "ollama". Row 10, for example, is 10
// % 7 = 3, so it gets "openrouter".
constexpr const char* kProviders[] = {"openai", "openai", "openai", "openrouter", "azure", "ollama", "openai"};

}  // namespace

// Starts from a fixed head of root keys and two provider tables, then appends blocks until the
// text reaches `bytes`. The blocks cycle project, MCP server, profile by i % 3. If `bytes` is
// below the head's size, the head comes back alone.
std::string make_config_toml(size_t bytes) {
  std::string text =
      "# Codex settings, kept by hand.\n"
      "model = \"gpt-5-codex\"\n"
      "model_provider = \"openai\"\n"
      "approval_policy = \"on-request\"\n"
      "sandbox_mode = \"workspace-write\"   # the default for new projects\n"
      "model_reasoning_effort = \"medium\"\n"
      "\n"
      "[model_providers.openrouter]\n"
      "name = \"OpenRouter\"\n"
      "base_url = \"https://openrouter.example/api/v1\"\n"
      "env_key = \"OPENROUTER_API_KEY\"\n"
      "\n"
      "[model_providers.azure]\n"
      "name = \"Azure\"\n"
      "base_url = \"https://example.openai.azure.example/openai\"\n"
      "query_params = { api-version = \"2025-04-01-preview\" }\n"
      "\n";
  // snprintf cuts any block longer than 511 bytes rather than overrunning the buffer.
  char line[512];
  // The size is checked only before each block, so the result overshoots `bytes` by up to one
  // block.
  for (size_t i = 0; text.size() < bytes; ++i) {
    switch (i % 3) {
      case 0:
        std::snprintf(line, sizeof line,
                      "# Project %zu: checked out from the team's mirror.\n"
                      "[projects.\"/home/dev/src/project-%06zu\"]\n"
                      "trust_level = \"trusted\"\n\n",
                      i, i);
        break;
      case 1:
        std::snprintf(line, sizeof line,
                      "# Tool server %zu\n"
                      "[mcp_servers.server_%06zu]\n"
                      "command = \"npx\"\n"
                      "args = [\"-y\", \"@tools/server-%zu\", \"--port\", \"%zu\"]\n"
                      "env = { LOG_LEVEL = \"warn\", ID = \"%zu\" }\n"
                      "startup_timeout_sec = 20\n\n",
                      i, i, i, 9000 + i % 1000, i);
        break;
      default:
        std::snprintf(line, sizeof line,
                      "[profiles.p%06zu]   # a saved profile\n"
                      "model = \"gpt-5\"\n"
                      "model_reasoning_effort = 'high'\n"
                      "approval_policy = \"never\"\n\n",
                      i);
        break;
    }
    text += line;
  }
  return text;
}

std::string make_auth_json() {
  return "{\n  \"OPENAI_API_KEY\": null,\n  \"auth_mode\": \"chatgpt\",\n  \"tokens\": {\n"
         "    \"id_token\": \"eyQaoUjfSbNXDvK3KjS7.bench.id\",\n    \"access_token\": \"eyQaoUjfSbNXDvK3KjS7.bench.access\",\n"
         "    \"refresh_token\": \"rt_bench\",\n    \"account_id\": \"00000000-0000-0000-0000-000000000000\"\n  },\n"
         "  \"last_refresh\": \"2026-12-01T08:00:00.000000Z\"\n}\n";
}

// Creates or opens the database, switches it to WAL, runs the schema fixture read from the source
// tree, and inserts every row inside one transaction. Any SQLite failure throws.
std::vector<ThreadProvider> make_state_db(const std::string& db_path, size_t count) {
  std::string schema = read_all(std::string(VELLORAN_SOURCE_DIR) + "/tests/codex_config/fixtures/codex_state_5_schema.sql");
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), db, "open");
  check(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), db, "wal");
  check(sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr), db, "schema");
  check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* insert = nullptr;
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO threads (id, rollout_path, created_at, updated_at, source, model_provider, "
                           "cwd, title, sandbox_policy, approval_mode, tokens_used, has_user_event, cli_version, "
                           "first_user_message, model, reasoning_effort, preview) VALUES (?1, ?2, ?3, ?4, 'cli', ?5, "
                           "?6, ?7, '{\"type\":\"workspace-write\"}', 'on-request', ?8, 1, '0.64.0', ?9, "
                           "'gpt-5-codex', 'medium', ?9)",
                           -1, &insert, nullptr),
        db, "prepare");
  std::vector<ThreadProvider> threads;
  threads.reserve(count);
  // These buffers are rewritten for every row, which is why their binds below use
  // SQLITE_TRANSIENT.
  char id[64], rollout[160], cwd[64], title[96], message[200];
  for (size_t i = 0; i < count; ++i) {
    // Each thread is created 37 seconds after the one before it, and updated_at is set 600 seconds
    // after created_at.
    int64_t created = 1760000000 + static_cast<int64_t>(i) * 37;
    // A UUID-shaped id in which the first two groups hold the high and low 16 bits of i. Ids are
    // therefore distinct for every i below 2^32. For i = 70000 they begin "01990001-1170".
    std::snprintf(id, sizeof id, "0199%04zx-%04zx-7%03zx-8%03zx-%012zx", i >> 16 & 0xffff, i & 0xffff, i % 4096,
                  (i * 7) % 4096, i * 2654435761u % 0xffffffffffffu);
    std::snprintf(rollout, sizeof rollout,
                  "/home/dev/.codex/sessions/2026/%02zu/%02zu/rollout-2026-%02zu-%02zuT10-00-00-%s.jsonl",
                  1 + i % 12, 1 + i % 28, 1 + i % 12, 1 + i % 28, id);
    std::snprintf(cwd, sizeof cwd, "/home/dev/src/project-%06zu", i % 500);
    std::snprintf(title, sizeof title, "Fix the flaky test in module %zu and tidy its fixtures", i % 997);
    std::snprintf(message, sizeof message,
                  "The test in module %zu fails one run in twenty on the build machine; find out why and "
                  "make it deterministic without slowing it down.",
                  i % 997);
    // The provider text is a string literal that outlives the statement, so SQLITE_STATIC is
    // enough for it.
    const char* provider = kProviders[i % (sizeof kProviders / sizeof *kProviders)];
    sqlite3_bind_text(insert, 1, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, rollout, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 3, created);
    sqlite3_bind_int64(insert, 4, created + 600);
    sqlite3_bind_text(insert, 5, provider, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 6, cwd, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 7, title, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 8, static_cast<int64_t>(1000 + i % 90000));
    // Parameter ?9 appears twice in the statement, so the message fills both first_user_message
    // and preview.
    sqlite3_bind_text(insert, 9, message, -1, SQLITE_TRANSIENT);
    check(sqlite3_step(insert), db, "insert");
    sqlite3_reset(insert);
    // Records the provider exactly as inserted, paired with its thread id, for the caller to
    // compare against later.
    threads.push_back({id, std::string(provider)});
  }
  sqlite3_finalize(insert);
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  // A TRUNCATE checkpoint moves the WAL contents into the main file and empties the WAL. A plain
  // file copy of the folder then carries every row in state_5.sqlite itself.
  check(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), db, "checkpoint");
  sqlite3_close_v2(db);
  return threads;
}

void copy_folder(const std::string& from, const std::string& to) {
  // The recursive copy takes subfolders too. This overload throws
  // std::filesystem::filesystem_error on failure.
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

}  // namespace velloran::bench
