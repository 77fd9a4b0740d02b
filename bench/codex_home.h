// A Codex home for the benchmarks: a task database made from the schema
// fixture (its indexes and triggers, WAL mode) with realistic thread rows on
// several providers, a config.toml of a chosen size with comments and many
// tables, and an auth.json.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "codex_config/state_db.h"

namespace velloran::bench {

// config.toml text of about `bytes` bytes: root keys, then project, MCP
// server, profile and provider tables, each with a comment.
std::string make_config_toml(size_t bytes);

// An auth.json from a sign-in, as the Codex CLI writes it.
std::string make_auth_json();

// Creates `db_path` from the schema fixture with `count` threads and returns
// each thread's provider as stored.
std::vector<ThreadProvider> make_state_db(const std::string& db_path, size_t count);

// Copies the whole of `from` (a folder) to `to`, which must not exist.
void copy_folder(const std::string& from, const std::string& to);

}  // namespace velloran::bench
