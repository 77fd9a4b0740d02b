/*
 * Drives the GLib default main context from test code. GTK is initialised once per process, and
 * spin_until dispatches pending events until a predicate holds or a deadline passes.
 * run_page_script starts an asynchronous page function in a WebKit view, then spins the loop until
 * script_done stores the outcome in a ScriptState on the caller's stack.
 */
#include "platform/support/gtk_loop.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <thread>

namespace velloran::testing {

bool gtk_ready() {
  // A function-local static, so gtk_init_check runs on the first call only and later calls return
  // its cached answer.
  static const bool ready = gtk_init_check(nullptr, nullptr);
  return ready;
}

bool spin_until(const std::function<bool()>& done, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // FALSE makes the iteration non-blocking. When nothing was dispatched it returns false, and
    // the 1 ms sleep keeps the loop from spinning hot.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void spin_for(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The extra 1000 ms lets the clock predicate, not spin_until's own timeout, end the wait.
  spin_until([&] { return std::chrono::steady_clock::now() > end; }, ms + 1000);
}

namespace {

struct ScriptState {
  std::optional<Result<std::string>> result;
};

void script_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* state = static_cast<ScriptState*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    state->result.emplace(fail(error != nullptr ? error->message : "script failed"));
    g_clear_error(&error);
    return;
  }
  // undefined has no JSON form, so it is reported as the text "undefined". Other values become
  // compact JSON (indent 0).
  char* json = jsc_value_is_undefined(value) ? g_strdup("undefined") : jsc_value_to_json(value, 0);
  state->result.emplace(std::string(json != nullptr ? json : "null"));
  g_free(json);
  g_object_unref(value);
}

}  // namespace

Result<std::string> run_page_script(WebKitWebView* view, const std::string& body) {
  ScriptState state;
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 script_done, &state);
  if (!spin_until([&] { return state.result.has_value(); })) {
    // The callback still points at `state`; keep spinning until it lands.
    spin_until([&] { return state.result.has_value(); }, 60000);
    // The callback still writes into the stack `state`, so the function may not return before it
    // lands; the process stops instead.
    if (!state.result) std::abort();
    return fail("script timed out");
  }
  return std::move(*state.result);
}

}  // namespace velloran::testing
