/*
 * Hosts the page in a GTK window with one WebKit view. create builds a web context with data kept
 * in memory or under a folder, serves the configured URI scheme from options.files through
 * serve_file, injects the bridge script, wires page messages to on_message, then loads origin +
 * start_path. Every static callback receives the MainWindow as user data and reads its options and
 * view, so the destructor disconnects each handler tied to this object before it destroys the
 * window and drops the context. Navigation and new-window requests pass through on_decide_policy.
 * on_message refuses calls unless the view's URI is on the origin, and forwards accepted text with
 * a PageReply to options.on_message.
 */
#include "platform/main_window.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "base/json.h"
#include "platform/bridge_script.h"
#include "platform/page_origin.h"

namespace velloran {
namespace {

// Builds the refusal JSON: the fixed prefix {"ok":false,"error": then the text as added by
// append_json_string, then a closing brace.
std::string refusal_envelope(std::string_view text) {
  std::string out = "{\"ok\":false,\"error\":";
  append_json_string(out, text);
  return out + "}";
}

// Answers a message at once with a refusal in the sender's JavaScript context; the reply is
// consumed here, so the caller only returns TRUE and must not hand it on.
void reply_now(WebKitScriptMessageReply* reply, JSCValue* message, std::string_view text) {
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), refusal_envelope(text).c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

void serve_file(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  const WindowOptions& options = self->options();
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Starts as a failure, so a null URI or path, or a URI off the origin, ends in the same
  // not-found error as a missing file; only on-origin paths reach options.files.
  Result<PageFile> file = fail("not found");
  if (uri != nullptr && path != nullptr && uri_on_origin(uri, options.origin)) {
    file = options.files(path);
  }
  if (!file) {
    // The lookup's error text becomes the GIO not-found error that WebKit reports for the load.
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", file.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  gsize size = file->body.size();
  // g_bytes_new copies the body, so the stream stays valid after `file` goes out of scope.
  GBytes* bytes = g_bytes_new(file->body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, file->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The per-file policy travels as a real response header next to the content type.
  soup_message_headers_append(headers, "Content-Security-Policy", file->content_security_policy.c_str());
  soup_message_headers_append(headers, "Content-Type", file->content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The response holds its own reference to the stream, and the stream to the bytes, so all three
  // local references are dropped once the request is finished.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Returning TRUE on every path tells WebKit the reply is handled here, either answered at once or
// handed to PageReply for a later answer.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // WebKit does not say which frame sent a message: accept it only while the
  // view shows the local page (frames from elsewhere are kept out by the CSP).
  const char* uri = webkit_web_view_get_uri(self->view());
  if (uri == nullptr || !uri_on_origin(uri, self->options().origin)) {
    reply_now(reply, message, "calls are accepted from the local page only");
    return TRUE;
  }
  if (!jsc_value_is_string(message)) {
    reply_now(reply, message, "malformed bridge message");
    return TRUE;
  }
  // Converting a long text holds the main thread for seconds; its length
  // alone is read without a copy.
  JSCValue* length = jsc_value_object_get_property(message, "length");
  // A missing length property counts as 0 and passes. With the default max_message_length of
  // SIZE_MAX every length passes; with 1000, a 1001-unit string is refused before its text is
  // copied.
  double units = length != nullptr ? jsc_value_to_double(length) : 0;
  g_clear_object(&length);
  if (units > static_cast<double>(self->options().max_message_length)) {
    reply_now(reply, message, "malformed bridge message");
    return TRUE;
  }
  // The UTF-8 copy is owned by the caller, so it is moved into a std::string and freed at once; a
  // null result becomes empty text.
  char* text = jsc_value_to_string(message);
  std::string owned = text != nullptr ? text : "";
  g_free(text);
  // PageReply takes its own references to the reply and the context, so the callback may answer
  // later or from another thread.
  self->options().on_message(std::move(owned),
                             std::make_unique<PageReply>(reply, jsc_value_get_context(message)));
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No second view, ever; qualifying links go to the opener instead.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Response decisions and any other type fall back to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  // A request without a URI is ignored below, like any off-origin target.
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  // Only the local page: remote pages, dropped files and stray links are refused.
  if (uri != nullptr && uri_on_origin(uri, self->options().origin)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  // Both branches have decided, so TRUE keeps WebKit from deciding again.
  return TRUE;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  // Hands WebDriver the existing view rather than a new one, so the session drives this window.
  return static_cast<MainWindow*>(data)->view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  // The session reports the window title as its application name; the info is released once the
  // session holds it.
  webkit_application_info_set_name(info, self->options().title.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // on_closed is optional; an unset function is skipped.
  if (self->options().on_closed) self->options().on_closed();
}

}  // namespace

Result<std::unique_ptr<MainWindow>> MainWindow::create(WindowOptions options) {
  // Allocated first so its address can be passed as user data to every callback connected below;
  // an early failure return destroys it, and the destructor releases whatever was already built.
  std::unique_ptr<MainWindow> self(new MainWindow(std::move(options)));
  const WindowOptions& o = self->options_;

  WebKitWebsiteDataManager* data_manager;
  // With a folder, data and cache go to its data and cache subfolders; without one, the manager is
  // ephemeral and nothing persists.
  if (o.web_data_folder) {
    std::string data_dir = (*o.web_data_folder / "data").string();
    std::string cache_dir = (*o.web_data_folder / "cache").string();
    data_manager = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                                   cache_dir.c_str(), nullptr);
  } else {
    data_manager = webkit_website_data_manager_new_ephemeral();
  }
  self->context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  // The context holds its own reference to the manager, so the local one is released before the
  // null check.
  g_object_unref(data_manager);
  if (self->context_ == nullptr) return fail("cannot create the web context");

  // Registered before the view exists and before the start URI loads, so the first request already
  // reaches serve_file.
  webkit_web_context_register_uri_scheme(self->context_, o.scheme.c_str(), serve_file, self.get(), nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(self->context_),
                                                        o.scheme.c_str());
  if (o.automation) {
    webkit_web_context_set_automation_allowed(self->context_, TRUE);
    g_signal_connect(self->context_, "automation-started", G_CALLBACK(on_automation_started), self.get());
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Registered in the default script world with replies; on failure only the content manager needs
  // releasing here, as the context goes with `self`.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "velloran", nullptr)) {
    g_object_unref(content);
    return fail("cannot register the page's message handler");
  }
  g_signal_connect(content, "script-message-with-reply-received::velloran", G_CALLBACK(on_message), self.get());
  std::string pattern = o.origin + "/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  std::string source(bridge_script());
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->context_,
                                            "user-content-manager", content, "is-controlled-by-automation",
                                            o.automation ? TRUE : FALSE, nullptr));
  // The view holds its own reference to the content manager.
  g_object_unref(content);
  if (view == nullptr) return fail("cannot create the web view");
  self->view_ = WEBKIT_WEB_VIEW(view);
  WebKitSettings* settings = webkit_web_view_get_settings(self->view_);
  // No developer tools and no windows opened by script, alongside on_decide_policy ignoring
  // new-window requests.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), self.get());
  // The smallest size is the page area's; the first size is the window's.
  gtk_widget_set_size_request(view, o.min_width, o.min_height);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (window == nullptr) return fail("cannot create the window");
  self->window_ = GTK_WINDOW(window);
  gtk_window_set_title(self->window_, o.title.c_str());
  gtk_window_set_default_size(self->window_, o.width, o.height);
  gtk_window_set_resizable(self->window_, TRUE);
  // Only an icon of exactly 32 × 32 × 4 = 4096 bytes is used, read as 128 bytes per row; any other
  // size leaves the window without an icon.
  if (o.icon.size() == 32 * 32 * 4) {
    // The compiled-in pixels are used in place, not copied.
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(const_cast<guchar*>(o.icon.data()), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4,
                                               nullptr, nullptr);
    gtk_window_set_icon(self->window_, icon);
    g_object_unref(icon);
  }
  // The view becomes the window's only child, so destroying the window also destroys the view.
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), self.get());

  std::string start = o.origin + o.start_path;
  webkit_web_view_load_uri(self->view_, start.c_str());
  gtk_widget_show_all(window);
  return self;
}

// Handlers are disconnected first so no callback receives this object during teardown; in
// particular on_destroy, and so on_closed, does not run for the window destroyed here.
MainWindow::~MainWindow() {
  if (view_ != nullptr) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
  }
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  if (context_ != nullptr) {
    g_signal_handlers_disconnect_by_data(context_, this);
    // The context is released last, after the view that uses it is gone.
    g_object_unref(context_);
  }
}

}  // namespace velloran
