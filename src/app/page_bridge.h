// Connects the window's message handler to the core: each page message goes
// to route_page_message with a responder that answers through the page reply.
#pragma once

#include <memory>
#include <string>

#include "platform/page_reply.h"
#include "shell/page_router.h"

namespace velloran {

void handle_page_message(std::string text, std::unique_ptr<PageReply> reply, PageServices& services);

}  // namespace velloran
