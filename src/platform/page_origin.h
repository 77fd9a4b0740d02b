// Whether a URI belongs to the local page's origin. The window may only show
// that origin, and only a page on it reaches the bridge.
#pragma once

#include <string_view>

namespace velloran {

// True when `uri` is `origin` itself or starts with `origin` + "/"
// ("velloran://localhost/index.html" for "velloran://localhost"), so
// "velloran://localhost.example/" or "velloran://localhost:1/" do not count.
bool uri_on_origin(std::string_view uri, std::string_view origin);

}  // namespace velloran
