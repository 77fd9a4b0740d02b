/*
 * Checks whether a URI equals an origin or continues it with a slash.
 */
#include "platform/page_origin.h"

namespace velloran {

bool uri_on_origin(std::string_view uri, std::string_view origin) {
  if (origin.empty() || !uri.starts_with(origin)) return false;
  return uri.size() == origin.size() || uri[origin.size()] == '/';
}

}  // namespace velloran
