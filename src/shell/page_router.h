// The core side of the bridge: takes one message text from the page, as the
// injected script sends it, and answers it exactly once.
//   {"kind":"command","cmd":name,"args":{…}}       → the dispatcher
//   {"kind":"plugin","plugin":p,"op":o,"args":{…}}  → the permission table, then
//                                                     the store or the opener
// The platform checks the origin before a message gets here.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/call.h"
#include "shell/dispatcher.h"
#include "shell/store_service.h"

namespace velloran {

// The longest message text that is read. The page's largest message is a
// store value of at most kMaxStoreValueBytes; a longer text is refused
// unread, since reading it would hold the main thread for seconds.
inline constexpr size_t kMaxPageMessageBytes = 2 * kMaxStoreValueBytes;

// Opens a URL with the desktop's default handler.
using UrlLauncher = std::function<Status(const std::string& url)>;

struct PageServices {
  const Dispatcher& dispatcher;
  StoreService& store;
  UrlLauncher open_url;
};

void route_page_message(std::string_view text, std::unique_ptr<Responder> responder, PageServices& services);

}  // namespace velloran
