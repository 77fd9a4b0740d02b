// A small format-preserving editor for TOML documents.
//
// Edits are spliced into the text as read: whatever an edit does not touch
// (other keys and tables, comments, blank lines, spacing, line endings, their
// order) prints byte for byte as before. toml++ decides whether a text is a
// TOML document; the editor's own scanner only finds where each statement
// (a key/value line, a table header, a comment or a blank line) stands.
//
// Only the edits the relay settings need: set a root key, remove everything
// under a key path, put a new standard table in place of whatever a key path
// held.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace velloran {

struct TomlStatements;

// A byte range of a document to delete.
struct TomlCut {
  size_t begin;
  size_t end;
};

// Decoded key segments from the root: {"model_providers", "vantiro"} for
// [model_providers.vantiro] as much as for ["model_providers".'vantiro'].
using TomlPath = std::vector<std::string>;

// What a key path names in a document.
enum class TomlItemKind {
  kAbsent,
  kValue,           // `key = ...`: a plain value, an array or an inline table
  kTable,           // a standard table: by its header, its sub-tables' headers or dotted keys
  kArrayOfTables,   // [[key]]
};

// One `key = value` line of a new table; `value` is in TOML form already
// (see toml_basic_string).
struct TomlEntry {
  std::string key;
  std::string value;
};

class TomlEditor {
 public:
  // An editor over `text`. Fails with the parser's description when the text
  // is not a TOML document.
  static Result<TomlEditor> open(std::string text);

  ~TomlEditor();
  TomlEditor(const TomlEditor& other);
  TomlEditor& operator=(const TomlEditor& other);
  TomlEditor(TomlEditor&&) noexcept;
  TomlEditor& operator=(TomlEditor&&) noexcept;

  // The document as edited so far.
  const std::string& text() const { return text_; }

  TomlItemKind kind(const TomlPath& path) const;

  // Sets the root key `key` to `value` (TOML form). An existing `key = ...`
  // keeps its place, spacing and trailing comment; only the value changes.
  // Otherwise whatever `key` held as a table is removed and a new line goes
  // after the last key/value line of the root table (at the start of the
  // document when the root has none).
  Status set_root_value(std::string_view key, std::string_view value);

  // Removes every statement under `path`: its `key = ...` lines (dotted keys
  // included) and the header blocks of its tables and sub-tables.
  Status remove(const TomlPath& path);

  // Removes what `path` held and adds a standard table with `entries` in
  // their order. The new header takes the place of an old [path] header;
  // otherwise it goes after the last table within the parent of `path`, or
  // at the end of the document.
  Status replace_table(const TomlPath& path, const std::vector<TomlEntry>& entries);

 private:
  TomlEditor(std::string text, std::string newline, std::unique_ptr<TomlStatements> statements);

  // The statements of text_, scanned once and kept until an edit changes
  // the text; none when the text cannot be scanned.
  const TomlStatements* statements() const;

  // Deletes `cuts` (in document order, not overlapping) from the text.
  void erase(const std::vector<TomlCut>& cuts);

  std::string text_;
  // The first line break outside any string ("\r\n" or "\n"); "\n" when
  // there is none.
  std::string newline_;
  mutable std::unique_ptr<TomlStatements> statements_;
};

// `text` as a TOML basic string in double quotes: the quotation mark and the
// backslash escaped, control characters as \b \t \n \f \r or \uXXXX.
std::string toml_basic_string(std::string_view text);

// Whether `text` is a TOML document (toml++); fails with the parser's
// description.
Status check_toml(std::string_view text);

}  // namespace velloran
