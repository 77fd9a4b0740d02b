// The answer channel of one page message. The envelope may be handed over on
// any thread; it reaches WebKit on the GTK main thread, exactly once.
#pragma once

#include <string>

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace velloran {

class PageReply {
 public:
  // Takes references; call on the main thread.
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context);
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;
  ~PageReply();

  // Sends `envelope` (a JSON text) as the message's reply. Only the first call counts.
  void send(std::string envelope);

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

}  // namespace velloran
