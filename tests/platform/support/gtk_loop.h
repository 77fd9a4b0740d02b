// Helpers for tests that drive a real GTK window: GTK set up once, the main
// loop spun until a condition holds, scripts run in the page.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"

typedef struct _WebKitWebView WebKitWebView;

namespace velloran::testing {

// Initialises GTK once; false without a display.
bool gtk_ready();

// Runs the default main loop until `done` or `timeout_ms` passes; returns done().
bool spin_until(const std::function<bool()>& done, int timeout_ms = 15000);

// Spins the main loop for `ms` milliseconds.
void spin_for(int ms);

// Runs `body` as an async function in the page (it may await) and gives the
// JSON text of its result, or the exception's text.
Result<std::string> run_page_script(WebKitWebView* view, const std::string& body);

}  // namespace velloran::testing
