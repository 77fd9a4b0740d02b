// The format-preserving TOML editor: a statement scanner over text that
// toml++ has accepted, and edits spliced into that text.
#include "codex_config/toml_edit.h"

#include <algorithm>
#include <memory>
#include <optional>


#include "codex_config/toml_parse.h"
#include "net/utf8.h"

namespace velloran {
namespace {

// One line-level piece of a document, in document order. Its key path is
// `table` followed by `key`: a header's path is its table with no key; a
// key/value line shares its table's path with the lines around it, so a scan
// does not copy that path for every line.
struct Item {
  enum Kind { kBlank, kComment, kKeyValue, kTable, kArrayTable };
  Kind kind = kBlank;
  std::shared_ptr<const TomlPath> table;
  TomlPath key;
  size_t begin = 0;          // start of the first line
  size_t end = 0;            // after the line break of the last line (or the end of the text)
  size_t value_begin = 0;    // key/values only
  size_t value_end = 0;
};

bool is_header(const Item& item) { return item.kind == Item::kTable || item.kind == Item::kArrayTable; }

size_t path_size(const Item& item) { return (item.table ? item.table->size() : 0) + item.key.size(); }

// Whether the item's key path begins with `prefix`.
bool starts_with(const Item& item, const TomlPath& prefix) {
  if (path_size(item) < prefix.size()) return false;
  auto split = prefix.begin() + static_cast<std::ptrdiff_t>(item.table ? std::min(item.table->size(), prefix.size()) : 0);
  return (!item.table || std::equal(prefix.begin(), split, item.table->begin())) &&
         std::equal(split, prefix.end(), item.key.begin());
}

// Whether the item's key path is `path`.
bool has_path(const Item& item, const TomlPath& path) {
  return path_size(item) == path.size() && starts_with(item, path);
}

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where the text starts after a byte-order mark.
size_t body_begin(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0; }

// Finds the statements of a document that toml++ accepted. It does not
// validate: anything it cannot follow makes scan() fail.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // The first line break outside any string that scan() met ("\n" or
  // "\r\n"), empty when there was none.
  std::string_view first_line_break() const { return first_break_; }

  std::optional<std::vector<Item>> scan() {
    pos_ = body_begin(text_);
    // Most statements take one line: room for one item a line spares the
    // vector its regrowths.
    items_.reserve(static_cast<size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1);
    auto table = std::make_shared<const TomlPath>();
    while (ok_ && pos_ < text_.size()) {
      Item item;
      item.begin = pos_;
      skip_blanks();
      if (at_end() || at_line_break()) {
        item.kind = Item::kBlank;
        skip_line_break();
      } else if (peek() == '#') {
        item.kind = Item::kComment;
        skip_to_line_end();
        skip_line_break();
      } else if (peek() == '[') {
        ++pos_;
        item.kind = Item::kTable;
        if (peek() == '[') {
          ++pos_;
          item.kind = Item::kArrayTable;
        }
        table = std::make_shared<const TomlPath>(read_key());
        item.table = table;
        skip_blanks();
        expect(']');
        if (item.kind == Item::kArrayTable) expect(']');
        finish_line();
      } else {
        item.kind = Item::kKeyValue;
        item.table = table;
        item.key = read_key();
        skip_blanks();
        expect('=');
        skip_blanks();
        item.value_begin = pos_;
        skip_value();
        item.value_end = pos_;
        finish_line();
      }
      item.end = pos_;
      items_.push_back(std::move(item));
    }
    if (!ok_) return std::nullopt;
    return std::move(items_);
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek(size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  bool at_line_break() const { return peek() == '\n' || (peek() == '\r' && peek(1) == '\n'); }
  bool looking_at(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }

  void expect(char c) {
    if (peek() == c && !at_end()) {
      ++pos_;
    } else {
      ok_ = false;
    }
  }

  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t')) ++pos_;
  }

  void skip_to_line_end() {
    while (!at_end() && !at_line_break()) ++pos_;
  }

  void skip_line_break() {
    size_t start = pos_;
    if (peek() == '\r') ++pos_;
    if (peek() == '\n') ++pos_;
    // Multi-line strings are skipped without coming here, so this is the
    // first line break outside any string.
    if (first_break_.empty() && pos_ > start) first_break_ = text_.substr(start, pos_ - start);
  }

  // Blanks, an optional comment, then a line break or the end of the text.
  void finish_line() {
    if (!ok_) return;
    skip_blanks();
    if (peek() == '#') skip_to_line_end();
    if (at_end()) return;
    if (!at_line_break()) {
      ok_ = false;
      return;
    }
    skip_line_break();
  }

  // White space, line breaks and comments, as allowed inside an array.
  void skip_space_and_comments() {
    while (ok_ && !at_end()) {
      if (peek() == ' ' || peek() == '\t') {
        ++pos_;
      } else if (at_line_break()) {
        skip_line_break();
      } else if (peek() == '#') {
        skip_to_line_end();
      } else {
        return;
      }
    }
  }

  TomlPath read_key() {
    TomlPath key;
    while (ok_) {
      skip_blanks();
      if (peek() == '"') {
        read_basic_string(&key.emplace_back());
      } else if (peek() == '\'') {
        ++pos_;
        size_t start = pos_;
        while (!at_end() && peek() != '\'') ++pos_;
        key.emplace_back(text_.substr(start, pos_ - start));
        expect('\'');
      } else {
        size_t start = pos_;
        while (!at_end() && is_bare_key_char(peek())) ++pos_;
        if (pos_ == start) ok_ = false;
        key.emplace_back(text_.substr(start, pos_ - start));
      }
      skip_blanks();
      if (peek() != '.') break;
      ++pos_;
    }
    return key;
  }

  // A single-line basic string at the cursor, checked and decoded into
  // `out` unless that is null.
  void read_basic_string(std::string* out) {
    ++pos_;  // the opening quote
    while (ok_ && !at_end() && peek() != '"') {
      char c = peek();
      ++pos_;
      if (c != '\\') {
        if (out != nullptr) out->push_back(c);
        continue;
      }
      char e = peek();
      ++pos_;
      char decoded = '\0';
      switch (e) {
        case 'b': decoded = '\b'; break;
        case 't': decoded = '\t'; break;
        case 'n': decoded = '\n'; break;
        case 'f': decoded = '\f'; break;
        case 'r': decoded = '\r'; break;
        case '"': decoded = '"'; break;
        case '\\': decoded = '\\'; break;
        case 'u':
        case 'U': {
          size_t digits = e == 'u' ? 4 : 8;
          char32_t code = 0;
          for (size_t i = 0; i < digits; ++i) {
            int v = hex_value(peek());
            if (v < 0) {
              ok_ = false;
              return;
            }
            code = code * 16 + static_cast<char32_t>(v);
            ++pos_;
          }
          if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            ok_ = false;
            return;
          }
          if (out != nullptr) append_utf8(*out, code);
          break;
        }
        default:
          ok_ = false;
          return;
      }
      if (decoded != '\0' && out != nullptr) out->push_back(decoded);
    }
    expect('"');
  }

  // A multi-line string opened by three `quote`s; the closing run may hold
  // up to two more quotes that belong to the content.
  void skip_multiline_string(char quote) {
    pos_ += 3;
    while (!at_end()) {
      if (quote == '"' && peek() == '\\') {
        pos_ += 2;
        continue;
      }
      if (peek() == quote && peek(1) == quote && peek(2) == quote) {
        while (peek() == quote && !at_end()) ++pos_;
        return;
      }
      ++pos_;
    }
    ok_ = false;
  }

  void skip_value() {
    if (!ok_ || at_end()) {
      ok_ = false;
      return;
    }
    char c = peek();
    if (looking_at("\"\"\"") || looking_at("'''")) {
      skip_multiline_string(c);
    } else if (c == '"') {
      read_basic_string(nullptr);
    } else if (c == '\'') {
      ++pos_;
      while (!at_end() && peek() != '\'' && !at_line_break()) ++pos_;
      expect('\'');
    } else if (c == '[') {
      ++pos_;
      while (ok_) {
        skip_space_and_comments();
        if (at_end()) {
          ok_ = false;
        } else if (peek() == ']') {
          ++pos_;
          return;
        } else if (peek() == ',') {
          ++pos_;
        } else {
          skip_value();
        }
      }
    } else if (c == '{') {
      ++pos_;
      while (ok_) {
        skip_space_and_comments();
        if (at_end()) {
          ok_ = false;
        } else if (peek() == '}') {
          ++pos_;
          return;
        } else if (peek() == ',') {
          ++pos_;
        } else {
          read_key();
          skip_blanks();
          expect('=');
          skip_blanks();
          skip_value();
        }
      }
    } else {
      skip_scalar();
    }
  }

  // A number, a boolean or a date-time; a local date followed by one blank
  // and a digit continues with its time ("1979-05-27 07:32:00").
  void skip_scalar() {
    auto is_scalar_char = [](char ch) { return is_bare_key_char(ch) || ch == '+' || ch == '.' || ch == ':'; };
    size_t start = pos_;
    while (!at_end() && is_scalar_char(peek())) ++pos_;
    if (pos_ == start) {
      ok_ = false;
      return;
    }
    std::string_view token = text_.substr(start, pos_ - start);
    bool is_date = token.size() == 10 && token[4] == '-' && token[7] == '-';
    if (is_date && peek() == ' ' && peek(1) >= '0' && peek(1) <= '9') {
      ++pos_;
      while (!at_end() && is_scalar_char(peek())) ++pos_;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  bool ok_ = true;
  std::vector<Item> items_;
  std::string_view first_break_;
};

}  // namespace

struct TomlStatements {
  std::vector<Item> items;
};

namespace {

// Moves every position after the item at `index` by `delta`, after the
// value of that key/value item was replaced by one `delta` bytes longer.
void shift_after_value(std::vector<Item>& items, size_t index, std::ptrdiff_t delta) {
  auto moved = [delta](size_t pos) { return static_cast<size_t>(static_cast<std::ptrdiff_t>(pos) + delta); };
  items[index].value_end = moved(items[index].value_end);
  items[index].end = moved(items[index].end);
  for (size_t i = index + 1; i < items.size(); ++i) {
    Item& item = items[i];
    item.begin = moved(item.begin);
    item.end = moved(item.end);
    if (item.kind == Item::kKeyValue) {
      item.value_begin = moved(item.value_begin);
      item.value_end = moved(item.value_end);
    }
  }
}

// Where the block that header `index` opens ends: after its last key/value
// line and the comment lines directly below it. A comment block that a blank
// line sets apart, or that runs straight into the next header (it leads that
// header), stays outside, and so do blank lines.
size_t block_end(const std::vector<Item>& items, size_t index) {
  size_t next = index + 1;
  while (next < items.size() && !is_header(items[next])) ++next;
  size_t last = index;
  for (size_t i = index + 1; i < next; ++i) {
    if (items[i].kind == Item::kKeyValue) last = i;
  }
  size_t attached = last;
  while (attached + 1 < next && items[attached + 1].kind == Item::kComment) ++attached;
  bool leads_next_header = attached + 1 == next && next < items.size();
  if (!leads_next_header) last = attached;
  return items[last].end;
}

using Cut = TomlCut;

// The ranges holding every statement under `path`, in document order and
// not overlapping.
std::vector<Cut> cuts_under(const std::vector<Item>& items, const TomlPath& path) {
  std::vector<Cut> cuts;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    if (is_header(item) && starts_with(item, path)) {
      cuts.push_back({item.begin, block_end(items, i)});
    } else if (item.kind == Item::kKeyValue && starts_with(item, path)) {
      if (!cuts.empty() && item.begin < cuts.back().end) continue;  // inside a removed block
      cuts.push_back({item.begin, item.end});
    }
  }
  return cuts;
}

bool line_is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The line that ends right before `pos`, a line start after the first line.
std::string_view line_before(std::string_view text, size_t pos) {
  size_t prev = pos >= 2 ? text.rfind('\n', pos - 2) : std::string_view::npos;
  size_t start = std::max(prev == std::string_view::npos ? 0 : prev + 1, body_begin(text));
  return text.substr(start, pos - start);
}

// The line that starts at `pos`, without its line break.
std::string_view line_at(std::string_view text, size_t pos) {
  size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) end = text.size();
  return text.substr(pos, end - pos);
}

std::string format_key(std::string_view key) {
  bool bare = !key.empty() && std::all_of(key.begin(), key.end(), is_bare_key_char);
  return bare ? std::string(key) : toml_basic_string(key);
}

std::string format_path(const TomlPath& path) {
  std::string out;
  for (const std::string& segment : path) {
    if (!out.empty()) out.push_back('.');
    out += format_key(segment);
  }
  return out;
}

Status scan_failure() { return fail("the edited TOML text could not be scanned"); }

}  // namespace

TomlEditor::TomlEditor(std::string text, std::string newline, std::unique_ptr<TomlStatements> statements)
    : text_(std::move(text)), newline_(std::move(newline)), statements_(std::move(statements)) {}

TomlEditor::~TomlEditor() = default;
TomlEditor::TomlEditor(TomlEditor&&) noexcept = default;
TomlEditor& TomlEditor::operator=(TomlEditor&&) noexcept = default;

// A copy scans its text again when first asked.
TomlEditor::TomlEditor(const TomlEditor& other) : text_(other.text_), newline_(other.newline_) {}

TomlEditor& TomlEditor::operator=(const TomlEditor& other) {
  if (this != &other) {
    text_ = other.text_;
    newline_ = other.newline_;
    statements_.reset();
  }
  return *this;
}

const TomlStatements* TomlEditor::statements() const {
  if (!statements_) {
    std::optional<std::vector<Item>> items = Scanner(text_).scan();
    if (!items) return nullptr;
    statements_ = std::make_unique<TomlStatements>(TomlStatements{std::move(*items)});
  }
  return statements_.get();
}

Result<TomlEditor> TomlEditor::open(std::string text) {
  Status valid = check_toml(text);
  if (!valid) return fail(valid.error());
  Scanner scanner(text);
  std::optional<std::vector<Item>> items = scanner.scan();
  if (!items) return fail("the TOML text could not be scanned");
  std::string newline = scanner.first_line_break().empty() ? "\n" : std::string(scanner.first_line_break());
  auto statements = std::make_unique<TomlStatements>(TomlStatements{std::move(*items)});
  return TomlEditor(std::move(text), std::move(newline), std::move(statements));
}

TomlItemKind TomlEditor::kind(const TomlPath& path) const {
  const TomlStatements* statements = this->statements();
  if (statements == nullptr) return TomlItemKind::kAbsent;
  const std::vector<Item>* items = &statements->items;
  for (const Item& item : *items) {
    if (item.kind == Item::kKeyValue && has_path(item, path)) return TomlItemKind::kValue;
    if (item.kind == Item::kArrayTable && has_path(item, path)) return TomlItemKind::kArrayOfTables;
  }
  for (const Item& item : *items) {
    if (item.kind == Item::kTable && starts_with(item, path)) return TomlItemKind::kTable;
    if (item.kind == Item::kArrayTable && starts_with(item, path)) return TomlItemKind::kTable;
    if (item.kind == Item::kKeyValue && path_size(item) > path.size() && starts_with(item, path)) {
      return TomlItemKind::kTable;
    }
  }
  return TomlItemKind::kAbsent;
}

Status TomlEditor::set_root_value(std::string_view key, std::string_view value) {
  const TomlPath path{std::string(key)};
  if (statements() == nullptr) return scan_failure();
  std::vector<Item>* items = &statements_->items;
  for (size_t i = 0; i < items->size(); ++i) {
    const Item& item = (*items)[i];
    if (is_header(item)) break;
    if (item.kind == Item::kKeyValue && has_path(item, path)) {
      size_t old_size = item.value_end - item.value_begin;
      text_.replace(item.value_begin, old_size, value);
      shift_after_value(*items, i, static_cast<std::ptrdiff_t>(value.size()) - static_cast<std::ptrdiff_t>(old_size));
      return Status();
    }
  }
  if (kind(path) != TomlItemKind::kAbsent) {
    Status removed = remove(path);
    if (!removed) return removed;
    if (statements() == nullptr) return scan_failure();
    items = &statements_->items;
  }

  // After the last root key/value line, or at the very start.
  std::optional<size_t> at;
  for (const Item& item : *items) {
    if (is_header(item)) break;
    if (item.kind == Item::kKeyValue) at = item.end;
  }
  std::string line = format_key(key) + " = " + std::string(value) + newline_;
  statements_.reset();
  if (at) {
    if (*at > 0 && text_[*at - 1] != '\n') line.insert(0, newline_);
    text_.insert(*at, line);
    return Status();
  }
  size_t start = body_begin(text_);
  // Keys put before other content stand apart from it by one empty line.
  if (start < text_.size() && !line_is_blank(line_at(text_, start))) line += newline_;
  text_.insert(start, line);
  return Status();
}

Status TomlEditor::remove(const TomlPath& path) {
  if (statements() == nullptr) return scan_failure();
  erase(cuts_under(statements_->items, path));
  return Status();
}

void TomlEditor::erase(const std::vector<TomlCut>& cuts) {
  if (cuts.empty()) return;
  for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) text_.erase(it->begin, it->end - it->begin);
  statements_.reset();
}

Status TomlEditor::replace_table(const TomlPath& path, const std::vector<TomlEntry>& entries) {
  if (path.empty()) return fail("a table needs a key");
  if (statements() == nullptr) return scan_failure();
  const std::vector<Item>* items = &statements_->items;

  // Where the old [path] header stood, once everything under path is cut.
  std::vector<Cut> cuts = cuts_under(*items, path);
  std::optional<size_t> in_place;
  for (const Item& item : *items) {
    if (!is_header(item) || !has_path(item, path)) continue;
    size_t removed_before = 0;
    for (const Cut& cut : cuts) {
      if (cut.end <= item.begin) removed_before += cut.end - cut.begin;
    }
    in_place = item.begin - removed_before;
    break;
  }
  erase(cuts);

  if (statements() == nullptr) return scan_failure();
  items = &statements_->items;
  size_t at;
  if (in_place) {
    at = *in_place;
  } else {
    // After the last table within the parent, else after the last content
    // of the document; trailing blank lines stay at the end.
    const TomlPath parent(path.begin(), path.end() - 1);
    std::optional<size_t> after;
    if (!parent.empty()) {
      for (size_t i = 0; i < items->size(); ++i) {
        if (is_header((*items)[i]) && starts_with((*items)[i], parent)) after = block_end(*items, i);
      }
    }
    if (!after) {
      after = body_begin(text_);
      for (const Item& item : *items) {
        if (item.kind != Item::kBlank) after = item.end;
      }
    }
    at = *after;
  }

  // A new header stands one empty line below what precedes it; a header put
  // back in place also stays right under the comment lines that led it.
  std::string block;
  if (at != body_begin(text_)) {
    if (text_[at - 1] != '\n') {
      block = newline_ + newline_;
    } else {
      std::string_view before = line_before(text_, at);
      size_t first = before.find_first_not_of(" \t");
      bool comment = first != std::string_view::npos && before[first] == '#';
      if (!line_is_blank(before) && !(in_place && comment)) block = newline_;
    }
  }
  block += "[" + format_path(path) + "]" + newline_;
  for (const TomlEntry& entry : entries) block += format_key(entry.key) + " = " + entry.value + newline_;
  // The next content stands apart from the new table by one empty line.
  if (at < text_.size() && !line_is_blank(line_at(text_, at))) block += newline_;
  text_.insert(at, block);
  statements_.reset();
  return Status();
}

std::string toml_basic_string(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

Status check_toml(std::string_view text) {
  Result<std::shared_ptr<const toml::table>> parsed = parse_toml(text);
  if (!parsed) return fail(parsed.error());
  return Status();
}

}  // namespace velloran
