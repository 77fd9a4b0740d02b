/*
 * Parses one page message, sends commands to the dispatcher, and checks plugin operations against
 * the permission table before running them on the store or the opener. Each path ends in one
 * answer. A malformed message is rejected at once. A command is handed on with its responder. A
 * plugin operation is answered here, except a store set: its responder is shared with the writer's
 * callback and answered later. Anything a plugin operation throws becomes a generic rejection.
 */
#include "shell/page_router.h"

#include <optional>

#include "shell/opener_url.h"
#include "shell/permissions.h"

namespace velloran {
namespace {

// Returns a pointer into `object`, valid only while the object lives; null covers both a missing
// key and a value that is not a string.
const std::string* string_member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// The answer of one plugin operation: a JSON text to resolve with, or an error
// text; nothing when the operation answers `responder` itself later.
std::optional<Result<std::string>> run_plugin(const std::string& plugin, const std::string& op, const Json& args,
                                              const std::shared_ptr<Responder>& responder, PageServices& services) {
  if (!plugin_operation_allowed(plugin, op)) {
    return fail("plugin operation " + plugin + "." + op + " is not allowed");
  }
  if (!args.is_object()) return fail("plugin operation " + plugin + "." + op + " needs an argument object");

  // A missing or non-string url member is refused with the same text as a URL the opener rule
  // turns down.
  if (plugin == kOpenerPlugin) {
    const std::string* text = string_member(args, "url");
    std::optional<std::string> url = text != nullptr ? opener_url(*text) : std::nullopt;
    if (!url) return fail("URL is not allowed for the opener");
    // A launcher with no target is reported as a failure instead of being called.
    if (!services.open_url) return fail("no URL opener");
    Status opened = services.open_url(*url);
    if (!opened) return fail(opened.error());
    return std::string("null");
  }

  // Every store operation needs a path; load needs nothing more, while get and set also need a
  // key.
  const std::string* path = string_member(args, "path");
  if (path == nullptr) return fail("store operation " + op + " needs a path");
  if (op == "load") {
    Status loaded = services.store.load(*path);
    if (!loaded) return fail(loaded.error());
    return std::string("null");
  }
  const std::string* key = string_member(args, "key");
  if (key == nullptr) return fail("store operation " + op + " needs a key");
  if (op == "get") {
    Result<StoreValue> got = services.store.get(*path, *key);
    if (!got) return fail(got.error());
    // exists tells a key holding null apart from a key that is absent, since both carry a null
    // value.
    std::string out = got->exists ? "{\"exists\":true,\"value\":" : "{\"exists\":false,\"value\":";
    append_json(out, got->value);
    return out + "}";
  }
  // Answered by the store's writer once the value is durable; the main
  // thread goes on meanwhile.
  auto value = args.find("value");
  // Only set reaches here, because the grant table lets just load, get and set through for the
  // store. An absent value member is stored as a null Json.
  services.store.set(*path, *key, value == args.end() ? Json() : *value, [responder](Status stored) {
    responder->send(stored ? resolve_envelope("null") : reject_envelope(json_string(stored.error())));
  });
  return std::nullopt;
}

void reject_malformed(Responder& responder) {
  responder.send(reject_envelope(json_string("malformed bridge message")));
}

}  // namespace

void route_page_message(std::string_view text, std::unique_ptr<Responder> responder, PageServices& services) {
  // The size is checked before parsing, so an oversized text costs no parse time.
  if (text.size() > kMaxPageMessageBytes) {
    reject_malformed(*responder);
    return;
  }
  Result<Json> parsed = parse_json(text);
  const std::string* kind = parsed && parsed->is_object() ? string_member(*parsed, "kind") : nullptr;
  if (kind == nullptr) {
    reject_malformed(*responder);
    return;
  }
  Json& message = parsed.value();
  auto args_it = message.find("args");
  // A missing or null args becomes an empty object; any other value is moved as it stands, so
  // run_plugin can still reject args that are not an object.
  Json args = args_it == message.end() || args_it->is_null() ? Json::object() : std::move(*args_it);

  if (*kind == "command") {
    const std::string* name = string_member(message, "cmd");
    if (name == nullptr) {
      reject_malformed(*responder);
      return;
    }
    route_command(services.dispatcher, Call(*name, std::move(args), std::move(responder)));
    return;
  }
  if (*kind == "plugin") {
    const std::string* plugin = string_member(message, "plugin");
    const std::string* op = string_member(message, "op");
    if (plugin == nullptr || op == nullptr) {
      reject_malformed(*responder);
      return;
    }
    // Shared so that a store set's callback can keep the responder after this function returns.
    std::shared_ptr<Responder> shared(std::move(responder));
    // Starts as a failure, so if run_plugin throws, the call is still rejected with this text.
    std::optional<Result<std::string>> answer = Result<std::string>(fail("plugin operation failed"));
    try {
      answer = run_plugin(*plugin, *op, args, shared, services);
    } catch (...) {
      // Writing a value can throw on text that is not UTF-8; the call still
      // gets its answer.
    }
    // No answer means the store's writer answers later through the shared responder.
    if (!answer) return;
    shared->send(*answer ? resolve_envelope(answer->value()) : reject_envelope(json_string(answer->error())));
    return;
  }
  // Any other kind is treated as malformed.
  reject_malformed(*responder);
}

}  // namespace velloran
