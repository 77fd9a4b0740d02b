// Opens a URL with the desktop's default handler for its scheme. The URL is
// passed to GIO as one argument; no shell is involved. What reaches it has
// passed the opener's rule (shell/opener_url.h): this only launches.
#pragma once

#include <string>

#include "base/result.h"

namespace velloran {

Status open_with_default_handler(const std::string& url);

}  // namespace velloran
