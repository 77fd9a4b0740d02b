// Finding and removing the leftovers of interrupted writes.
#include "codex_config/stale_temporaries.h"

#include <algorithm>
#include <optional>

#include "codex_config/path_text.h"

namespace velloran {
namespace {

// The empty text is not digits, so a bare probe prefix or ".name..tmp" never matches.
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void add_unique(std::vector<std::string>* list, std::string item) {
  if (std::find(list->begin(), list->end(), item) == list->end()) list->push_back(std::move(item));
}

}  // namespace

bool is_stale_temporary_name(std::string_view entry, const std::vector<std::string>& names) {
  if (entry.substr(0, kWriteProbePrefix.size()) == kWriteProbePrefix) {
    return all_digits(entry.substr(kWriteProbePrefix.size()));
  }
  constexpr std::string_view kSuffix = ".tmp";
  // The entry must be at least "." plus ".tmp". For example, ".auth.json.123.tmp" has middle
  // "auth.json.123"; the last "." splits off "123", and "auth.json" must be one of `names`.
  if (entry.size() < 1 + kSuffix.size() || entry.front() != '.' ||
      entry.substr(entry.size() - kSuffix.size()) != kSuffix) {
    return false;
  }
  std::string_view middle = entry.substr(1, entry.size() - 1 - kSuffix.size());  // "<name>.<digits>"
  size_t dot = middle.rfind('.');
  if (dot == std::string_view::npos || !all_digits(middle.substr(dot + 1))) return false;
  return std::find(names.begin(), names.end(), middle.substr(0, dot)) != names.end();
}

void remove_stale_temporaries(FileSystem& fs, const CodexPaths& paths) {
  std::vector<std::string> targets = {paths.auth_path,
                                      paths.config_path,
                                      join_path(paths.backup_dir, "auth.json"),
                                      join_path(paths.backup_dir, "config.toml"),
                                      paths.manifest_path,
                                      paths.active_account_path,
                                      paths.operation_record_path};
  // When auth.json or config.toml resolves somewhere else, that target's folder and file name are
  // searched too; a failed resolve adds nothing.
  for (const std::string& path : {paths.auth_path, paths.config_path}) {
    std::string target;
    if (fs.resolve_link(path, &target) == 0 && target != path) targets.push_back(target);
  }
  std::vector<std::string> folders = {paths.codex_home};
  if (std::optional<std::string> db_folder = parent_folder(paths.state_db_path)) add_unique(&folders, *db_folder);
  std::vector<std::string> names;
  // Folders and names are collected without duplicates, so a folder shared by several targets is
  // listed only once.
  for (const std::string& target : targets) {
    if (std::optional<std::string> folder = parent_folder(target)) add_unique(&folders, *folder);
    add_unique(&names, final_component(target));
  }
  // The backup folder is ours: a link there is never followed.
  FileInfo backup_folder;
  bool backup_is_folder = look_up_entry(fs, paths.backup_dir, &backup_folder) == Presence::kPresent &&
                          backup_folder.is_directory;
  for (const std::string& folder : folders) {
    // A backup folder that is missing, is a link or is not a folder is skipped, so no link there
    // is followed.
    if (folder == paths.backup_dir && !backup_is_folder) continue;
    std::vector<std::string> entries;
    // A folder that cannot be listed is passed over, and so is a failed unlink below; the other
    // entries are still tried.
    if (fs.list_directory(folder, &entries) != 0) continue;
    for (const std::string& entry : entries) {
      // Each matching entry is unlinked by its name in that folder, and the outcome is not looked
      // at.
      if (is_stale_temporary_name(entry, names)) fs.unlink(join_path(folder, entry));
    }
  }
}

}  // namespace velloran
