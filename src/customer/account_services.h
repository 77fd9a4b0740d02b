// What the customer commands need of the outside world, handed in by the
// shell: the process's one session store and the way to build an HTTP client.
// Tests hand in a session store over an in-memory credential store and a
// client that ignores the machine's proxy settings.
#pragma once

#include <utility>

#include "net/http_client.h"
#include "relay/session_store.h"
#include "relay/transport.h"

namespace velloran {

struct AccountServices {
  // The one store of the process: its write mutex orders every session write.
  SessionStore& sessions;
  // Builds a fresh client for each request, a renewal's included; returns
  // nullptr when no client can be built.
  HttpClientFactory build_client = [] { return build_http_client(); };
};

}  // namespace velloran
