// toml++ parses, remembered while a memo lives; toml++'s exceptions stop here.
#include "codex_config/toml_parse.h"

namespace velloran {
namespace {

// An operation reads its config.toml as found and as written.
constexpr size_t kRemembered = 2;

thread_local TomlParseMemo* t_memo = nullptr;

}  // namespace

TomlParseMemo::TomlParseMemo() : outer_(t_memo) { t_memo = this; }
TomlParseMemo::~TomlParseMemo() { t_memo = outer_; }

void TomlParseMemo::release_active() {
  if (t_memo != nullptr) t_memo->entries_.clear();
}

Result<std::shared_ptr<const toml::table>> parse_toml(std::string_view text) {
  if (t_memo != nullptr) {
    for (const TomlParseMemo::Entry& entry : t_memo->entries_) {
      if (entry.text == text) return entry.table;
    }
  }
  std::shared_ptr<const toml::table> table;
  try {
    table = std::make_shared<const toml::table>(toml::parse(text));
  } catch (const toml::parse_error& error) {
    return fail(std::string(error.description()));
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  if (t_memo != nullptr) {
    std::vector<TomlParseMemo::Entry>& entries = t_memo->entries_;
    if (entries.size() == kRemembered) entries.erase(entries.begin());
    entries.push_back({std::string(text), table});
  }
  return table;
}

}  // namespace velloran
