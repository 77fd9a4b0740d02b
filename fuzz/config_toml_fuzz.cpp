// Any text as config.toml, checked against toml++: when toml++ reads the text
// as a document, the relay edit succeeds, its output reads as the input's
// table with the relay settings put in, and a second edit gives the same
// bytes (but for the line breaks of a text that mixes them). Text that
// toml++ refuses is refused.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "codex_config/relay_settings.h"
#include "codex_config/state_db.h"
#include "net/utf8.h"

namespace {

using namespace velloran;

constexpr std::string_view kRelayUrl = "https://relay.test/a\"b\\c/\xE4\xB8\xAD/v1";

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// The input's table with the edit made by toml++ itself.
toml::table expected_table(toml::table table) {
  table.insert_or_assign("model_provider", std::string(kRelayProviderId));
  table.insert_or_assign("model", std::string(kRelayModel));
  table.insert_or_assign("review_model", std::string(kRelayModel));
  table.insert_or_assign("model_reasoning_effort", std::string(kRelayReasoningEffort));
  toml::table* providers = table["model_providers"].as_table();
  if (providers == nullptr || providers->is_inline()) {
    table.insert_or_assign("model_providers", toml::table{});
    providers = table["model_providers"].as_table();
  }
  providers->insert_or_assign(std::string(kRelayProviderId),
                              toml::table{{"name", std::string(kRelayProviderId)},
                                          {"base_url", std::string(kRelayUrl)},
                                          {"wire_api", std::string(kRelayWireApi)},
                                          {"requires_openai_auth", true}});
  return table;
}

// A text form that compares NaN equal to NaN and ignores source positions.
std::string printed(const toml::table& table) {
  std::ostringstream out;
  out << toml::toml_formatter(table);
  return out.str();
}

bool mixes_line_breaks(std::string_view text) {
  bool crlf = false, lf = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    (i > 0 && text[i - 1] == '\r' ? crlf : lf) = true;
  }
  return crlf && lf;
}

std::string without_cr(std::string text) {
  std::erase(text, '\r');
  return text;
}

// The table toml++ reads from `text`, or none when it refuses the text.
std::optional<toml::table> parse_table(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<toml::table> input = parse_table(text);
  Result<std::string> edited = build_config_toml(text, kRelayUrl);
  if (!input || !decode_utf8_strict(text)) {
    require(!edited.ok());
    return 0;
  }
  require(edited.ok());
  std::optional<toml::table> output = parse_table(*edited);
  require(output.has_value());
  require(printed(*output) == printed(expected_table(std::move(*input))));

  // The new lines take the document's first line break; when a text mixes
  // both kinds and the edit removed the line of the first, a second edit
  // writes the table with the other kind, so only the line breaks may differ.
  Result<std::string> again = build_config_toml(*edited, kRelayUrl);
  require(again.ok());
  require(mixes_line_breaks(text) ? without_cr(*again) == without_cr(*edited) : *again == *edited);
  return 0;
}
