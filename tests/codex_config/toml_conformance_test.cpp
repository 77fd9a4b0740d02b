// The editor against the toml-test suite (TOML 1.0): every valid document
// stays valid, keeps every value and keeps its bytes through edits of keys it
// does not hold; every invalid document is refused.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "codex_config/relay_settings.h"
#include "codex_config/toml_edit.h"
#include "net/utf8.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;

const fs::path kSuite = fs::path(VELLORAN_TESTDATA_DIR) / "toml-test";

// toml++ 3.3 (Debian 12) decides every case of the suite as TOML 1.0 does,
// so no case is skipped. A parser that got a case wrong would fail here: the
// editor cannot do better than the parser it relies on.

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> toml_files(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".toml") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The parsed values of `text` without `drop` (root keys), in a printed form
// that compares NaN equal to NaN.
std::string values_of(const std::string& text, const std::vector<std::string>& drop) {
  toml::table table = toml::parse(text);
  for (const std::string& key : drop) table.erase(key);
  std::ostringstream out;
  out << toml::json_formatter{table};
  return out.str();
}

// Whether `after` is `before` with text inserted at one place: every byte of
// `before` kept in order around a single inserted run.
bool is_one_insertion(const std::string& before, const std::string& after) {
  if (after.size() < before.size()) return false;
  size_t prefix = 0;
  while (prefix < before.size() && before[prefix] == after[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < before.size() - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  return prefix + suffix == before.size();
}

TEST(TomlConformance, ValidDocumentsSurviveEditsOfKeysTheyDoNotHold) {
  const std::vector<std::string> relay_keys = {"model_provider", "model", "review_model", "model_reasoning_effort",
                                               "model_providers"};
  std::vector<std::string> problems;
  size_t checked = 0;
  for (const fs::path& file : toml_files(kSuite / "valid")) {
    const std::string name = fs::relative(file, kSuite).string();
    const std::string text = read_bytes(file);
    Result<TomlEditor> opened = TomlEditor::open(text);
    if (!opened) {
      problems.push_back(name + ": not opened: " + opened.error());
      continue;
    }
    ++checked;
    const std::string values = values_of(text, {});

    TomlEditor with_key = *opened;
    Status set = with_key.set_root_value("velloran_probe", "\"probe\"");
    if (!set || !check_toml(with_key.text())) {
      problems.push_back(name + ": setting a root key broke the document");
    } else if (values_of(with_key.text(), {"velloran_probe"}) != values) {
      problems.push_back(name + ": setting a root key changed other values");
    } else if (!is_one_insertion(text, with_key.text())) {
      problems.push_back(name + ": setting a root key changed bytes it should not touch");
    }

    TomlEditor with_table = *opened;
    Status added = with_table.replace_table({"velloran_probe", "table"}, {{"k", "1"}});
    if (!added || !check_toml(with_table.text())) {
      problems.push_back(name + ": adding a table broke the document");
    } else if (values_of(with_table.text(), {"velloran_probe"}) != values) {
      problems.push_back(name + ": adding a table changed other values");
    } else if (!is_one_insertion(text, with_table.text())) {
      problems.push_back(name + ": adding a table changed bytes it should not touch");
    }

    Result<std::string> relay = build_config_toml(text, "https://relay.example.com/v1");
    if (!relay) {
      problems.push_back(name + ": relay settings failed: " + relay.error());
    } else if (values_of(*relay, relay_keys) != values_of(text, relay_keys)) {
      problems.push_back(name + ": relay settings changed other values");
    } else {
      toml::table result = toml::parse(*relay);
      if (result["model"].value<std::string>() != "gpt-6" ||
          result["model_providers"]["vantiro"]["requires_openai_auth"].value<bool>() != true) {
        problems.push_back(name + ": relay settings missing from the result");
      }
    }
  }
  EXPECT_EQ(checked, 210u);
  std::string joined;
  for (const std::string& problem : problems) joined += problem + "\n";
  EXPECT_TRUE(problems.empty()) << joined;
}

TEST(TomlConformance, InvalidDocumentsAreRefused) {
  const std::string not_toml = "CODEX_CONFIG_INVALID: config.toml 不是有效 TOML。";
  const std::string not_utf8 = "CODEX_CONFIG_INVALID: config.toml 不是 UTF-8。";
  std::vector<std::string> problems;
  size_t checked = 0;
  for (const fs::path& file : toml_files(kSuite / "invalid")) {
    const std::string name = fs::relative(file, kSuite).string();
    const std::string text = read_bytes(file);
    ++checked;
    const std::string& expected = decode_utf8_strict(text) ? not_toml : not_utf8;
    Result<std::string> relay = build_config_toml(text, "https://relay.example.com/v1");
    if (relay) {
      problems.push_back(name + ": accepted");
    } else if (relay.error() != expected) {
      problems.push_back(name + ": refused with " + relay.error());
    }
  }
  EXPECT_EQ(checked, 499u);
  std::string joined;
  for (const std::string& problem : problems) joined += problem + "\n";
  EXPECT_TRUE(problems.empty()) << joined;
}

}  // namespace
}  // namespace velloran
