#include "platform/first_paint_probe.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>

namespace velloran {
namespace {

// Runs in a world of its own, so nothing of the page's scope is touched. The
// observer sees the entry even when the paint came before the load finished.
constexpr const char kObserverBody[] = R"JS(
if (!PerformanceObserver.supportedEntryTypes.includes('paint'))
  throw new Error('this web view does not report paint timing');
return await new Promise((resolve) => {
  const observer = new PerformanceObserver((list) => {
    const entry = list.getEntriesByName('first-contentful-paint')[0];
    if (!entry) return;
    observer.disconnect();
    resolve(performance.timeOrigin + entry.startTime);
  });
  observer.observe({ type: 'paint', buffered: true });
});
)JS";

constexpr const char kProbeWorld[] = "velloran-first-paint";

// Set up at document start in the probe's world, which shares the page's DOM
// but not its scope. A frame's requestAnimationFrame callbacks run before it
// is painted, so the second one after the heading appeared runs once the
// frame that holds it is on screen.
constexpr const char kHeadingWatch[] = R"JS(
window.__headingPainted = new Promise((resolve) => {
  const seen = () => {
    const heading = document.querySelector('h1');
    if (!heading || !heading.textContent.trim()) return false;
    observer.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.timeOrigin + performance.now())));
    return true;
  };
  const observer = new MutationObserver(seen);
  observer.observe(document, { subtree: true, childList: true, characterData: true });
  seen();
});
)JS";

constexpr const char kHeadingBody[] = "return await window.__headingPainted;";

struct Watch {
  std::function<void(Result<double>)> done;
  gulong handler = 0;
};

void on_result(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Watch> watch(static_cast<Watch*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    std::string text = error != nullptr ? error->message : "no answer from the page";
    if (error != nullptr) g_error_free(error);
    watch->done(fail("cannot read the first paint: " + text));
    return;
  }
  bool is_number = jsc_value_is_number(value);
  double when = is_number ? jsc_value_to_double(value) : 0;
  g_object_unref(value);
  if (!is_number) {
    watch->done(fail("cannot read the first paint: the page answered with something else"));
    return;
  }
  watch->done(when);
}

void ask_when_loaded(WebKitWebView* view, WebKitLoadEvent event, Watch* watch, const char* body) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handler_disconnect(view, watch->handler);
  webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, kProbeWorld, nullptr, nullptr, on_result,
                                                 watch);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  ask_when_loaded(view, event, static_cast<Watch*>(data), kObserverBody);
}

void on_heading_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  ask_when_loaded(view, event, static_cast<Watch*>(data), kHeadingBody);
}

}  // namespace

void watch_first_paint(WebKitWebView* view, std::function<void(Result<double>)> done) {
  auto* watch = new Watch{std::move(done)};
  watch->handler = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), watch);
}

}  // namespace velloran

namespace velloran {

void watch_heading_paint(WebKitWebView* view, std::function<void(Result<double>)> done) {
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kHeadingWatch, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kProbeWorld,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
  auto* watch = new Watch{std::move(done)};
  watch->handler = g_signal_connect(view, "load-changed", G_CALLBACK(on_heading_load_changed), watch);
}

}  // namespace velloran
