// The format-preserving TOML editor: what it finds, and that each edit
// changes only the bytes it must.
#include "codex_config/toml_edit.h"

#include <string>

#include <gtest/gtest.h>

namespace velloran {
namespace {

// Opens `text` and expects success. On failure it records a non-fatal test failure and returns an
// editor over the empty document, so the calling test keeps running and its later checks fail
// against empty text instead of stopping on an unopened result.
TomlEditor open_ok(const std::string& text) {
  Result<TomlEditor> editor = TomlEditor::open(text);
  EXPECT_TRUE(editor) << editor.error() << "\n" << text;
  // The fallback relies on the empty document opening, which OpensOnlyTomlAndKeepsTheText checks.
  return editor ? std::move(editor).value() : std::move(TomlEditor::open("").value());
}

// A document with the syntax a statement scanner can trip over.
constexpr const char* kTricky =
    "\xEF\xBB\xBF# leading comment\r\n"
    "title = \"\"\"a \"quoted\" \\\"\"\" [not a header]\n"
    "x = 1\"\"\"\"  # four quotes close it\n"
    "lit = '''it's'''''\n"
    "\"a.b\" = 1\n"
    "'c d' . e = 2\n"
    "when = 1979-05-27 07:32:00-08:00\n"
    "arr = [ # comment [\n"
    "  \"]\", { k = [1, 2] },\n"
    "  '''\n[x]\n''',\n"
    "]\n"
    "inline = { a.b = \"}\", c = { d = 1 } } # }\n"
    "  [ server . 'alpha' ]  # header\n"
    "ip = \"10.0.0.1\"\n"
    "[[fruit]]\n"
    "name = \"apple\"\n";

// Opening never rewrites the text: the tricky document and the empty one come back byte for byte.
TEST(TomlEditor, OpensOnlyTomlAndKeepsTheText) {
  EXPECT_EQ(open_ok(kTricky).text(), kTricky);
  EXPECT_EQ(open_ok("").text(), "");
  // Each input must be refused when opened: a key with no value, a table defined twice, two pairs
  // on one line, and a string holding the byte 0xFF, which is never valid UTF-8.
  for (const char* bad : {"a = ", "[a]\n[a]\n", "a = 1 b = 2\n", "a = \"\xff\"\n"}) {
    EXPECT_FALSE(TomlEditor::open(bad)) << bad;
  }
}

TEST(TomlEditor, KindNamesWhatAPathHolds) {
  struct Case {
    const char* text;
    TomlPath path;
    TomlItemKind expected;
  };
  // `[[p]]` stays an array of tables even after a `[p.q]` sub-table is added to its last element.
  const Case cases[] = {
      {"", {"p"}, TomlItemKind::kAbsent},
      {"p = 1\n", {"p"}, TomlItemKind::kValue},
      {"p = { a = 1 }\n", {"p"}, TomlItemKind::kValue},
      {"p = { a = 1 }\n", {"p", "a"}, TomlItemKind::kAbsent},
      {"p = [[1]]\n", {"p"}, TomlItemKind::kValue},
      {"[p]\n", {"p"}, TomlItemKind::kTable},
      {"[p.q]\n", {"p"}, TomlItemKind::kTable},
      {"p.q = 1\n", {"p"}, TomlItemKind::kTable},
      {"[a]\np.q = 1\n", {"p"}, TomlItemKind::kAbsent},
      {"[a]\np.q = 1\n", {"a", "p"}, TomlItemKind::kTable},
      {"[[p]]\n", {"p"}, TomlItemKind::kArrayOfTables},
      {"[[p]]\n[p.q]\n", {"p"}, TomlItemKind::kArrayOfTables},
      {"[ \"p\" . 'q' ]\n", {"p", "q"}, TomlItemKind::kTable},
      {"\"\\u0070\" = 1\n", {"p"}, TomlItemKind::kValue},
      {"pp = 1\n[p_q]\n", {"p"}, TomlItemKind::kAbsent},
      {"\"p.q\" = 1\n", {"p"}, TomlItemKind::kAbsent},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(open_ok(c.text).kind(c.path), c.expected) << c.text;
  }
}

// An existing key keeps its key text, spacing and trailing comment, and only the value span
// changes. A missing key goes right after the last root statement, ahead of comments and blank
// lines. It goes before the first table with a blank line between, and a line break is added first
// when the text lacks one. New lines follow the document's CRLF.
TEST(TomlEditor, SetRootValueReplacesOnlyTheValue) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // In the header-table case, `[k]` with `x = 1` and `[k.sub]` with `z = 1` are cut out but the
  // blank lines around them stay. That leaves `a = 1\n\n\n[other]…\n\n`, and the new line then
  // goes after `a = 1\n`.
  const Case cases[] = {
      {"spacing, quoting and trailing comment kept", "k  =\t'old'   # note\nz = 1\n", "k  =\t\"new\"   # note\nz = 1\n"},
      {"comment lines above kept", "# about k\nk = 1\n", "# about k\nk = \"new\"\n"},
      {"multi-line array replaced whole", "k = [\n  1, # one\n  2,\n]\nz = 1\n", "k = \"new\"\nz = 1\n"},
      {"inline table replaced", "k = { a = { b = 1 } }\n", "k = \"new\"\n"},
      {"date-time with a blank replaced", "k = 1979-05-27 07:32:00Z # t\n", "k = \"new\" # t\n"},
      {"literal-quoted key", "'k' = 1\n", "'k' = \"new\"\n"},
      {"escaped key", "\"\\u006b\" = 1\n", "\"\\u006b\" = \"new\"\n"},
      {"missing key after the last root key", "a = 1\n# tail\n\n[t]\nk = 1\n", "a = 1\nk = \"new\"\n# tail\n\n[t]\nk = 1\n"},
      {"missing key before the first table", "[t]\nk = 1\n", "k = \"new\"\n\n[t]\nk = 1\n"},
      {"missing key in an empty document", "", "k = \"new\"\n"},
      {"missing key in a blank document", "\n\n", "k = \"new\"\n\n\n"},
      {"missing key after a value without a line break", "a = 1", "a = 1\nk = \"new\"\n"},
      {"missing key after a comment without a line break", "a = 1 # c", "a = 1 # c\nk = \"new\"\n"},
      {"dotted root table removed first", "a = 1\nk.x = 1\nk.y = 2\nb = 2\n", "a = 1\nb = 2\nk = \"new\"\n"},
      {"header table and its sub-tables removed",
       "a = 1\n\n[k]\nx = 1\n\n[other]\ny = 1\n\n[k.sub]\nz = 1\n",
       "a = 1\nk = \"new\"\n\n\n[other]\ny = 1\n\n"},
      {"keys named alike untouched", "kk = 1\n\"k.x\" = 2\n[k_t]\n", "kk = 1\n\"k.x\" = 2\nk = \"new\"\n[k_t]\n"},
      {"a key of a table untouched", "[t]\nk = 1 # mine\n", "k = \"new\"\n\n[t]\nk = 1 # mine\n"},
      {"CRLF document", "a = 1\r\nb = 2\r\n", "a = 1\r\nb = 2\r\nk = \"new\"\r\n"},
  };
  for (const Case& c : cases) {
    TomlEditor editor = open_ok(c.text);
    // The value is passed as TOML source text, so the caller supplies the quotes.
    Status set = editor.set_root_value("k", "\"new\"");
    ASSERT_TRUE(set) << c.name << ": " << set.error();
    EXPECT_EQ(editor.text(), c.expected) << c.name;
    // Besides matching the expected bytes, every result must still parse.
    EXPECT_TRUE(check_toml(editor.text())) << c.name << ": " << editor.text();
  }
}

// Only the root key `model` goes: the quoted `"model".y` line, plus `[model.sub]` with its comment
// and keys. `model_providers` and `models` stay, because a shared prefix is not a match. The
// `model` keys under `[profiles…]` also stay. The blank line before the removed header and the
// comment right above `[profiles.p]` are kept.
TEST(TomlEditor, RemoveMatchesWholeKeySegments) {
  const std::string text =
      "model_providers.x = 1\n"
      "\"model\".y = 2\n"
      "models = 3\n"
      "\n"
      "[model.sub]  # gone\n"
      "a = 1\n"
      "# kept: belongs to the next table\n"
      "[profiles.p]\n"
      "model = \"keep\"\n"
      "[profiles.model]\n";
  TomlEditor editor = open_ok(text);
  ASSERT_TRUE(editor.remove({"model"}));
  EXPECT_EQ(editor.text(),
            "model_providers.x = 1\n"
            "models = 3\n"
            "\n"
            "# kept: belongs to the next table\n"
            "[profiles.p]\n"
            "model = \"keep\"\n"
            "[profiles.model]\n");
  EXPECT_TRUE(check_toml(editor.text()));
}

// The new table is appended after the last content, with a blank line before it. It goes after the
// parent's last sub-table, skipping `[q]` and leaving the comment above `[r]` with `[r]`. It takes
// the old header's place, keeping the comment above that header. The old table's keys and its
// trailing comment go, but the blank line before `[p.u]` stays.
TEST(TomlEditor, ReplaceTablePlacesTheNewTable) {
  struct Case {
    const char* name;
    std::string text;
    TomlPath path;
    std::string expected;
  };
  // Values are TOML source text; the key `b c` comes out quoted because of its blank.
  const std::vector<TomlEntry> entries = {{"a", "1"}, {"b c", "\"x\""}};
  const Case cases[] = {
      {"empty document", "", {"t"}, "[t]\na = 1\n\"b c\" = \"x\"\n"},
      {"after the last content", "x = 1\n\n# end\n\n", {"t"}, "x = 1\n\n# end\n\n[t]\na = 1\n\"b c\" = \"x\"\n\n"},
      {"after the parent's last table",
       "[p.one]\nk = 1\n\n[q]\n\n[p.two]\nk = 2\n# about r\n[r]\n",
       {"p", "new"},
       "[p.one]\nk = 1\n\n[q]\n\n[p.two]\nk = 2\n\n[p.new]\na = 1\n\"b c\" = \"x\"\n\n# about r\n[r]\n"},
      {"in place of the old header, under its comment",
       "[p]\n# the t table\n[p.t]\nold = 1\n# its last line\n\n[p.u]\n",
       {"p", "t"},
       "[p]\n# the t table\n[p.t]\na = 1\n\"b c\" = \"x\"\n\n[p.u]\n"},
      {"quoted segments", "", {"a.b", "c"}, "[\"a.b\".c]\na = 1\n\"b c\" = \"x\"\n"},
      {"no final line break", "x = 1", {"t"}, "x = 1\n\n[t]\na = 1\n\"b c\" = \"x\"\n"},
  };
  // A segment holding a dot, as in `a.b`, must also be quoted in the header.
  for (const Case& c : cases) {
    TomlEditor editor = open_ok(c.text);
    Status replaced = editor.replace_table(c.path, entries);
    ASSERT_TRUE(replaced) << c.name << ": " << replaced.error();
    EXPECT_EQ(editor.text(), c.expected) << c.name;
    EXPECT_TRUE(check_toml(editor.text())) << c.name << ": " << editor.text();
  }
}

// Both edits go through a document full of look-alike brackets and quotes. The root key lands just
// before the indented `[ server` header, and the table lands after the last line. Both end their
// lines in CRLF, the ending of the document's first line, though every other line ends in LF.
TEST(TomlEditor, EditsLeaveTrickySyntaxByteIdentical) {
  TomlEditor editor = open_ok(kTricky);
  ASSERT_TRUE(editor.set_root_value("added", "true"));
  ASSERT_TRUE(editor.replace_table({"new"}, {{"k", "1"}}));
  const std::string original = kTricky;
  // `head` covers the BOM and every root statement, including strings holding `[not a header]` and
  // `[x]`. All of it must come through unchanged.
  const std::string head = original.substr(0, original.find("  [ server"));
  ASSERT_EQ(editor.text().substr(0, head.size()), head);
  EXPECT_EQ(editor.text().substr(head.size()), "added = true\r\n" + original.substr(head.size()) +
                                                   "\r\n[new]\r\nk = 1\r\n");
  EXPECT_TRUE(check_toml(editor.text())) << editor.text();
}

TEST(TomlBasicString, EscapesWhatABasicStringCannotHold) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"https://relay.example.com/v1", "\"https://relay.example.com/v1\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001F\\u007F\""},
      {"名 é", "\"名 é\""},
      {"'", "\"'\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toml_basic_string(c.text), c.expected);
    // Each quoted result must be usable as a value in a document.
    std::string doc = "k = " + toml_basic_string(c.text) + "\n";
    EXPECT_TRUE(check_toml(doc)) << doc;
  }
}

}  // namespace
}  // namespace velloran
