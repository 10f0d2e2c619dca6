/*
 * Serves the bare engine's page and answers its calls. on_scheme returns bare_page() for
 * "/page.html"; for any other path it reads the request body whole and replies with a fixed JSON
 * string. on_message answers every "bare" script message with a fixed JSON object and passes any
 * "report:" number to note_report. bare_context builds one shared web context with its own data
 * folder and registers the "bare" scheme on it. open_bare_window uses that context for each new
 * view.
 */
#include "bench/desktop/bare_view.h"

#include <cstdlib>
#include <string>

#include "bench/desktop/bench_pages.h"
#include "bench/desktop/page_driver.h"

namespace quillmoor::desktop_bench {
namespace {

constexpr const char* kAnswer = R"("1.0.0")";

// The body is wrapped as bytes, then a memory stream, then a response of the known length. The
// content type is set on the response and also sent as a header, along with a Trellis-Response: ok
// header. The local references are released after the request is finished.
void finish(WebKitURISchemeRequest* request, const std::string& body, const char* content_type) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  soup_message_headers_append(headers, "Trellis-Response", "ok");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The body read whole, as any program that takes the call must.
void read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return;
  std::string body;
  char chunk[16384];
  gsize read = 0;
  // read_all keeps reading until the chunk is full or the stream ends. A short read means the end,
  // so the loop stops. A zero-byte read or a failure also stops it. The body is read and then
  // dropped.
  while (g_input_stream_read_all(stream, chunk, sizeof chunk, &read, nullptr, nullptr) && read > 0) {
    body.append(chunk, read);
    if (read < sizeof chunk) break;
  }
  g_object_unref(stream);
}

void on_scheme(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/page.html") {
    finish(request, bare_page(), "text/html");
    return;
  }
  read_body(request);
  finish(request, kAnswer, "application/json");
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  gchar* text = jsc_value_to_string(value);
  // "report:" is 7 characters, so strtod starts right after it. A text that is not a number gives
  // 0.
  if (g_str_has_prefix(text, "report:")) note_report(std::strtod(text + 7, nullptr));
  g_free(text);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), R"({"ok":true,"payload":"1.0.0"})");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

}  // namespace

WebKitWebContext* bare_context() {
  static WebKitWebContext* context = [] {
    // XDG_DATA_HOME is used only when it is set and absolute; otherwise the base is the home
    // folder's .local/share. The cache sits in a "cache" folder under the base.
    const char* data_home = std::getenv("XDG_DATA_HOME");
    const std::string base = std::string(data_home != nullptr && data_home[0] == '/'
                                             ? data_home
                                             : std::string(g_get_home_dir()) + "/.local/share") +
                             "/com.example.desktop-bench-bare";
    const std::string cache = base + "/cache";
    // The base folder is created with mode 0700 before the data manager is given it.
    g_mkdir_with_parents(base.c_str(), 0700);
    WebKitWebsiteDataManager* data = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(),
        nullptr));
    auto* made = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
    g_object_unref(data);
    // The "bare" scheme is answered by on_scheme, then marked secure and CORS-enabled on the same
    // context.
    webkit_web_context_register_uri_scheme(made, "bare", &on_scheme, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(made);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
    return made;
  }();
  return context;
}

BareWindow open_bare_window() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The handler is registered with reply under the name "bare", and only that detail of the reply
  // signal is connected to on_message.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(&on_message), nullptr);
  BareWindow made;
  made.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", bare_context(), "user-content-manager", content, nullptr));
  g_object_unref(content);
  made.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(made.window), kPageWidth, kPageHeight);
  gtk_container_add(GTK_CONTAINER(made.window), GTK_WIDGET(made.view));
  gtk_widget_show_all(made.window);
  // Loads through the bare scheme, which on_scheme answers with bare_page().
  webkit_web_view_load_uri(made.view, "bare://localhost/page.html");
  return made;
}

}  // namespace quillmoor::desktop_bench
