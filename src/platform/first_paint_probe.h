// Reads when the page in a web view first painted anything of its content,
// from the page's own paint timing (the "first-contentful-paint" entry). The
// start-up benchmark reads it from the program and from a bare web view in
// the same way; a normal start never asks for it.
#pragma once

#include <functional>

#include "base/result.h"

typedef struct _WebKitWebView WebKitWebView;

namespace velloran {

// Waits for the view's next finished load, then calls `done` once on the main
// thread with the wall-clock time of the page's first contentful paint in
// milliseconds since the Unix epoch, or why it cannot be read. The view must
// outlive the call.
void watch_first_paint(WebKitWebView* view, std::function<void(Result<double>)> done);

}  // namespace velloran
