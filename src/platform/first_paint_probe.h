// Reads when the page in a web view first painted anything of its content,
// from the page's own paint timing (the "first-contentful-paint" entry), and
// when it first painted a heading (an <h1> with text). The start-up benchmark
// reads them from the program and from a bare web view in the same way; a
// normal start never asks for them.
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

// Calls `done` once on the main thread with the wall-clock time, in
// milliseconds since the Unix epoch, of the first frame painted after an
// <h1> with text appeared in the view's next document, or why it cannot be
// read. Must be called before that document is committed (a page from the
// program's own scheme is only served once the main loop runs); the view
// must outlive the call.
void watch_heading_paint(WebKitWebView* view, std::function<void(Result<double>)> done);

}  // namespace velloran
