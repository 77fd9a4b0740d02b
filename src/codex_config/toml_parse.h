// toml++ parses of config.toml texts. One Codex operation reads the same text
// in several places (the paths, the checks, the backup, the editor, the
// health check); while a TomlParseMemo lives, each text is parsed once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "base/result.h"

namespace velloran {

// The table of `text`, or the parser's description of why it is not a TOML
// document.
Result<std::shared_ptr<const toml::table>> parse_toml(std::string_view text);

// Keeps the tables that parse_toml makes on this thread while it lives, so
// that the same text is not parsed again. Memos nest; the innermost serves.
//
// Each Codex operation makes one at its start and names it nowhere else:
// parse_toml finds it through a pointer kept per thread, so it serves the
// parses of the thread that made it and no other. A parse moved to another
// thread would parse anew, unseen; an operation therefore parses only on its
// calling thread (the work it hands to other threads reads SQLite alone).
class TomlParseMemo {
 public:
  TomlParseMemo();
  ~TomlParseMemo();
  TomlParseMemo(const TomlParseMemo&) = delete;
  TomlParseMemo& operator=(const TomlParseMemo&) = delete;

  // Lets go of the tables the innermost memo of this thread keeps, at a time
  // the caller chooses (freeing a large table takes a while); a text parsed
  // again afterwards is parsed anew.
  static void release_active();

 private:
  friend Result<std::shared_ptr<const toml::table>> parse_toml(std::string_view text);
  struct Entry {
    std::string text;
    std::shared_ptr<const toml::table> table;
  };
  std::vector<Entry> entries_;
  TomlParseMemo* outer_;
};

}  // namespace velloran
