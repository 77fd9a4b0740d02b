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

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* watch = static_cast<Watch*>(data);
  g_signal_handler_disconnect(view, watch->handler);
  webkit_web_view_call_async_javascript_function(view, kObserverBody, -1, nullptr, kProbeWorld, nullptr, nullptr,
                                                 on_result, watch);
}

}  // namespace

void watch_first_paint(WebKitWebView* view, std::function<void(Result<double>)> done) {
  auto* watch = new Watch{std::move(done)};
  watch->handler = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), watch);
}

}  // namespace velloran
