/*
 * Turns a JSON script document into calls on a TestRelay and its CustomerModel, and turns the
 * relay's request log back into JSON. apply_script checks and applies the members in a fixed order
 * (account, data, refresh delay, responses, revoke) and stops at the first wrong one.
 * read_response checks one entry of "responses" and hands back its route and repeat count through
 * out-parameters. apply_script_text only parses before passing on.
 */
#include "test_relay/relay_script.h"

#include "test_relay/customer_model.h"

namespace velloran::test_relay {
namespace {

// The route and count are written into the out-parameters before later members are checked, so on
// failure they may hold partial values; the caller discards them along with the error.
Result<ScriptedResponse> read_response(const Json& item, std::string& method, std::string& endpoint,
                                       int& times) {
  if (!item.is_object()) return fail("responses: each entry must be an object");
  if (!item.contains("method") || !item["method"].is_string() || !item.contains("endpoint") ||
      !item["endpoint"].is_string())
    return fail("responses: method and endpoint are required texts");
  method = item["method"].get<std::string>();
  endpoint = item["endpoint"].get<std::string>();
  times = 1;
  ScriptedResponse out;
  // Without "times" the entry is queued once; "times": 3 queues three copies, and 0 or a negative
  // number is refused.
  if (item.contains("times")) {
    auto n = as_int64(item["times"]);
    if (!n || *n < 1) return fail("responses: times must be a positive integer");
    times = static_cast<int>(*n);
  }
  if (item.contains("status")) {
    auto n = as_int64(item["status"]);
    if (!n || *n < 100 || *n > 999) return fail("responses: status must be 100 to 999");
    out.status = static_cast<int>(*n);
  }
  // When both are given, "json" wins and "body" is ignored. Only the raw-text body gets the HTML
  // content type here.
  if (item.contains("json")) {
    out.body = write_json(item["json"]);
  } else if (item.contains("body")) {
    if (!item["body"].is_string()) return fail("responses: body must be a text");
    out.body = item["body"].get<std::string>();
    out.content_type = "text/html; charset=utf-8";
  }
  // This runs after the body branch, so {"body":"x","content_type":"text/plain"} ends up with
  // text/plain and not the HTML default.
  if (item.contains("content_type")) {
    if (!item["content_type"].is_string()) return fail("responses: content_type must be a text");
    out.content_type = item["content_type"].get<std::string>();
  }
  if (item.contains("headers")) {
    if (!item["headers"].is_array()) return fail("responses: headers must be an array");
    // Headers keep their order and may repeat a name, since each pair is appended as given.
    for (const Json& pair : item["headers"]) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        return fail("responses: each header is [name, value]");
      out.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  if (item.contains("delay_ms")) {
    auto n = as_int64(item["delay_ms"]);
    if (!n || *n < 0) return fail("responses: delay_ms must be a whole number");
    out.delay = std::chrono::milliseconds(*n);
  }
  // Read as unsigned, so a negative value fails here instead of wrapping; 0 is accepted and keeps
  // no body bytes.
  if (item.contains("cut_off_after")) {
    auto n = as_uint64(item["cut_off_after"]);
    if (!n) return fail("responses: cut_off_after must be a whole number");
    out.cut_off_after = static_cast<size_t>(*n);
  }
  return out;
}

}  // namespace

// Sections already applied are not rolled back when a later one fails. For example, a valid "data"
// with a bad "responses" entry leaves the data set and any earlier entries queued.
Status apply_script(TestRelay& relay, const Json& script) {
  if (!script.is_object()) return fail("a script must be a JSON object");
  if (script.contains("account")) {
    const Json& given = script["account"];
    if (!given.is_object()) return fail("account must be an object");
    // Starts from the current account, so keys the script omits keep their values. The account is
    // set only after every given key has passed, so a wrong key leaves the account unchanged.
    CustomerAccount account = relay.model().account();
    const std::pair<const char*, std::string CustomerAccount::*> texts[] = {
        {"access_token", &CustomerAccount::access_token},
        {"refresh_token", &CustomerAccount::refresh_token},
        {"api_key", &CustomerAccount::api_key},
        {"email", &CustomerAccount::email},
        {"password", &CustomerAccount::password},
    };
    for (const auto& [key, member] : texts) {
      if (!given.contains(key)) continue;
      if (!given[key].is_string()) return fail(std::string("account: ") + key + " must be a text");
      account.*member = given[key].get<std::string>();
    }
    relay.model().set_account(std::move(account));
  }
  if (script.contains("data")) {
    if (!script["data"].is_object()) return fail("data must be an object");
    // Each endpoint's data replaces the old one whole; the data itself is not checked here.
    for (const auto& [endpoint, data] : script["data"].items()) relay.model().set_data(endpoint, data);
  }
  if (script.contains("refresh_delay_ms")) {
    auto n = as_int64(script["refresh_delay_ms"]);
    if (!n || *n < 0) return fail("refresh_delay_ms must be a whole number");
    relay.model().set_refresh_delay(std::chrono::milliseconds(*n));
  }
  if (script.contains("responses")) {
    if (!script["responses"].is_array()) return fail("responses must be an array");
    for (const Json& item : script["responses"]) {
      std::string method, endpoint;
      int times = 1;
      auto response = read_response(item, method, endpoint, times);
      // Turns the Result's error into a Status failure carrying the same message.
      if (!response.ok()) return fail(response.error());
      relay.script(method, endpoint, std::move(response.value()), times);
    }
  }
  // Only the literal true revokes. It comes last, so in a script that also sets "account" it
  // refuses the newly set access token.
  if (script.contains("revoke") && script["revoke"] == true) relay.model().revoke_access_token();
  return {};
}

Status apply_script_text(TestRelay& relay, std::string_view text) {
  auto script = parse_json(text);
  // The parser's own message is kept after the prefix, so the caller can tell bad JSON from a
  // wrong member.
  if (!script.ok()) return fail("the script is not JSON: " + script.error());
  return apply_script(relay, *script);
}

// Headers become [name, value] arrays, not an object, so repeated names and their order survive.
Json requests_to_json(const std::vector<RecordedRequest>& requests,
                      std::chrono::steady_clock::time_point started) {
  Json out = Json::array();
  for (const RecordedRequest& r : requests) {
    Json headers = Json::array();
    for (const auto& [name, value] : r.headers) headers.push_back(Json::array({name, value}));
    out.push_back(Json{
        {"method", r.method},
        {"endpoint", r.endpoint},
        {"target", r.target},
        {"headers", std::move(headers)},
        {"body", r.body},
        {"tls", r.tls},
        {"at_ms", std::chrono::duration_cast<std::chrono::milliseconds>(r.at - started).count()},
    });
  }
  return out;
}

}  // namespace velloran::test_relay
