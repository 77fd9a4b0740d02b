#include "platform/page_reply.h"

#include <webkit2/webkit2.h>

namespace velloran {
namespace {

struct Delivery {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string envelope;
  bool answer;
};

// Runs on the main thread: WebKit objects are touched there only.
gboolean deliver(gpointer data) {
  auto* delivery = static_cast<Delivery*>(data);
  if (delivery->answer) {
    JSCValue* value = jsc_value_new_string(delivery->context, delivery->envelope.c_str());
    webkit_script_message_reply_return_value(delivery->reply, value);
    g_object_unref(value);
  }
  webkit_script_message_reply_unref(delivery->reply);
  g_object_unref(delivery->context);
  delete delivery;
  return G_SOURCE_REMOVE;
}

// Calls `fn` now when this thread runs the main loop, else queues it there.
// (g_main_context_invoke could run it on a worker that happens to acquire
// the context while the loop is not running.)
void on_main_thread(GSourceFunc fn, gpointer data) {
  GMainContext* main = g_main_context_default();
  if (g_main_context_is_owner(main)) {
    fn(data);
    return;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, fn, data, nullptr);
  g_source_attach(source, main);
  g_source_unref(source);
}

}  // namespace

PageReply::PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

PageReply::~PageReply() {
  if (reply_ != nullptr) {
    // Unanswered: only release the references, on the main thread. WebKit
    // settles the page's promise when the reply goes away.
    on_main_thread(deliver, new Delivery{reply_, context_, {}, false});
  }
}

void PageReply::send(std::string envelope) {
  if (reply_ == nullptr) return;
  auto* delivery = new Delivery{reply_, context_, std::move(envelope), true};
  reply_ = nullptr;
  context_ = nullptr;
  on_main_thread(deliver, delivery);
}

}  // namespace velloran
