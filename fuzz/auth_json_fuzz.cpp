// Any text as auth.json (after a first line that is the API key): the edit
// succeeds exactly for a JSON object, keeps every other member as it was, sets
// the key, drops Codex's own sign-in, and a second edit gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "codex_config/relay_settings.h"
#include "net/utf8.h"

namespace {

using namespace velloran;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// Members that carry Codex's own sign-in; the edit drops them.
bool is_removed(std::string_view key) {
  for (std::string_view removed :
       {"OPENAI_BASE_URL", "experimental_bearer_token", "tokens", "access_token", "refresh_token"}) {
    if (key == removed) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t line_end = input.find('\n');
  if (line_end == std::string_view::npos) return 0;
  std::string_view api_key = input.substr(0, line_end);
  // The key comes from the relay as JSON text, so it is always UTF-8.
  if (!decode_utf8_strict(api_key)) return 0;
  std::string current(input.substr(line_end + 1));

  Result<Json> before = parse_json(current);
  Result<std::string> edited = build_auth_json(current, api_key);
  require(edited.ok() == (before.ok() && before->is_object()));
  if (!edited.ok()) return 0;

  Result<Json> after = parse_json(*edited);
  require(after.ok() && after->is_object() && edited->back() == '\n');
  require((*after)["OPENAI_API_KEY"] == std::string(api_key));
  require(after->contains("auth_mode") == before->contains("auth_mode"));
  if (after->contains("auth_mode")) require((*after)["auth_mode"] == "apikey");
  size_t kept = 1;  // the key
  for (auto it = before->begin(); it != before->end(); ++it) {
    if (is_removed(it.key())) {
      require(!after->contains(it.key()));
    } else if (it.key() != "OPENAI_API_KEY") {
      ++kept;
      if (it.key() != "auth_mode") require(write_json((*after)[it.key()]) == write_json(it.value()));
    }
  }
  require(after->size() == kept);

  Result<std::string> again = build_auth_json(*edited, api_key);
  require(again.ok() && *again == *edited);
  return 0;
}
