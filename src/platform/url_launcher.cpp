/*
 * Launches a URL with GIO's default handler and turns a failure into a Status carrying GIO's
 * message or "no handler".
 */
#include "platform/url_launcher.h"

#include <gio/gio.h>

namespace velloran {

Status open_with_default_handler(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error != nullptr ? error->message : "no handler";
    g_clear_error(&error);
    return fail("cannot open the link: " + text);
  }
  return {};
}

}  // namespace velloran
