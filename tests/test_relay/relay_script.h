// Scripting a TestRelay from JSON: the form a script file and the control
// endpoint take, so page and end-to-end tests in another process can drive the
// standalone relay.
//
// A script document is an object with any of:
//   "account":   {"access_token", "refresh_token", "api_key", "email", "password"}
//   "revoke":    true, to refuse the current access token until a renewal
//   "data":      {endpoint: data of its success envelope, ...}
//   "responses": [{"method", "endpoint", "times" (1), "status" (200),
//                  "json" (a body written as JSON) or "body" (raw text),
//                  "content_type", "headers": [[name, value], ...],
//                  "delay_ms", "cut_off_after"}, ...]
//   "refresh_delay_ms": a delay before every refresh answer
//
// Control endpoints of the standalone relay, at the server root:
//   POST /__relay/script   apply a script document
//   POST /__relay/reset    forget scripts and records, fresh customer model
//   GET  /__relay/requests the recorded requests as a JSON array
#pragma once

#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "test_relay/test_relay.h"

namespace velloran::test_relay {

// Applies a parsed script document; fails naming the first member that is wrong.
Status apply_script(TestRelay& relay, const Json& script);

// Parses `text` as a script document and applies it.
Status apply_script_text(TestRelay& relay, std::string_view text);

// The recorded requests as a JSON array of {method, endpoint, target, headers,
// body, tls, at_ms} (at_ms: milliseconds since the relay started).
Json requests_to_json(const std::vector<RecordedRequest>& requests,
                      std::chrono::steady_clock::time_point started);

}  // namespace velloran::test_relay
