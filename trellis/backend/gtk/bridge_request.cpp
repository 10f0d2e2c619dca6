#include "trellis/backend/gtk/bridge_request.h"

#include <libsoup/soup.h>

#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "trellis/app/bridge_protocol.h"
#include "trellis/backend/gtk/c_entry.h"
#include "trellis/backend/gtk/glib_holders.h"
#include "trellis/backend/gtk/gtk_backend.h"
#include "trellis/backend/gtk/scheme_response.h"

namespace trellis::backend::gtk {
namespace {

// The answer headers every bridge response carries, so that a page of
// another origin can read it.
std::vector<std::pair<std::string, std::string>> cors_headers(const std::string& origin) {
  return {{"Access-Control-Allow-Origin", origin.empty() ? "*" : origin},
          {"Access-Control-Expose-Headers", std::string(app::kResponseHeader)}};
}

void finish_bridge(WebKitURISchemeRequest* request, const std::string& origin, int status, const CommandReply& reply) {
  SchemeResponse response;
  response.status = status;
  response.content_type = "application/json";
  response.headers = cors_headers(origin);
  response.headers.emplace_back(std::string(app::kResponseHeader), reply.ok ? "ok" : "error");
  response.body.assign(reply.json.begin(), reply.json.end());
  finish_scheme_request(request, std::move(response));
}

class RequestReply final : public ReplySink {
 public:
  RequestReply(WebKitURISchemeRequest* request, std::string origin)
      : request_(retain_ref(request)), origin_(std::move(origin)) {}
  ~RequestReply() override {
    // A call the core drops unanswered (a wrong key) still ends the page's
    // request, with no answer in it.
    if (request_) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "no answer");
      webkit_uri_scheme_request_finish_error(request_.get(), error);
      g_error_free(error);
    }
  }
  void deliver(const CommandReply& reply) override {
    if (!request_) return;
    finish_bridge(request_.get(), origin_, 200, reply);
    request_ = {};
  }

 private:
  GObjectRef<WebKitURISchemeRequest> request_;
  std::string origin_;
};

class MessageReply final : public ReplySink {
 public:
  MessageReply(WebKitScriptMessageReply* reply, GObjectRef<JSCContext> context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(std::move(context)) {}
  ~MessageReply() override {
    // A message the core drops unanswered (a wrong key) still settles the
    // page's promise, with no answer in it.
    if (reply_ != nullptr) {
      webkit_script_message_reply_return_error_message(reply_, "no answer");
      webkit_script_message_reply_unref(reply_);
    }
  }
  void deliver(const CommandReply& reply) override { send(app::bridge_message_reply(reply)); }
  void send(const std::string& text) {
    if (reply_ == nullptr) return;
    auto value = adopt_ref(jsc_value_new_string(context_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectRef<JSCContext> context_;
};

std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The request headers the bridge reads; the others (the engine's Accept,
// User-Agent and so on) are never copied.
constexpr std::string_view kReadHeaders[] = {app::kInvokeKeyHeader, app::kCallbackHeader, app::kErrorHeader,
                                             "Content-Type", "Origin"};
// libsoup takes C strings: each name is a whole literal.
static_assert([] {
  for (std::string_view name : kReadHeaders) {
    if (name.data()[name.size()] != '\0') return false;
  }
  return true;
}());

// Empty when the body could not be read to its end.
std::optional<std::vector<std::uint8_t>> read_body(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);  // transfer full
  if (stream == nullptr) return body;
  auto holder = adopt_ref(stream);
  std::uint8_t chunk[16384];
  for (;;) {
    gsize read = 0;
    GErrorHolder error;
    if (!g_input_stream_read_all(stream, chunk, sizeof chunk, &read, nullptr, error.out())) return std::nullopt;
    body.insert(body.end(), chunk, chunk + read);
    if (read < sizeof chunk) return body;
  }
}

struct MessageHandler {
  GtkBackend* backend;
  WebKitWebView* view;  // the content manager lives no longer than its view
};

void delete_handler(gpointer data, GClosure*) { std::unique_ptr<MessageHandler>(static_cast<MessageHandler*>(data)); }

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  const auto* handler = static_cast<MessageHandler*>(data);
  auto context = retain_ref(jsc_value_get_context(value));
  auto sink = std::make_unique<MessageReply>(reply, std::move(context));
  BackendHost* host = handler->backend->host();
  const ViewLabels* labels = view_labels(handler->view);
  if (host == nullptr || labels == nullptr || !jsc_value_is_string(value)) {
    sink->deliver(CommandReply{false, json_string("the bridge message is not a text")});
    return TRUE;
  }
  GCharHolder text(jsc_value_to_string(value));
  const char* page = webkit_web_view_get_uri(handler->view);
  auto call = app::read_bridge_message(text.get(), page != nullptr ? page : "", labels->window_label,
                                       labels->webview_label);
  if (!call) {
    sink->deliver(CommandReply{false, json_string(call.error().message)});
    return TRUE;
  }
  host->on_page_call(std::move(call).value(), std::move(sink));
  return TRUE;
}

}  // namespace

void answer_bridge_request(GtkBackend& backend, WebKitURISchemeRequest* request) {
  // The values stay owned by the request's header set, which outlives this call.
  std::array<app::BridgeRequest::Header, std::size(kReadHeaders)> found;
  std::size_t found_count = 0;
  std::string origin;
  if (SoupMessageHeaders* sent = webkit_uri_scheme_request_get_http_headers(request)) {
    for (std::string_view name : kReadHeaders) {
      const char* value = soup_message_headers_get_one(sent, name.data());
      if (value == nullptr) continue;
      found[found_count++] = {name, value};
      if (name == "Origin") origin = value;
    }
  }
  const std::span<const app::BridgeRequest::Header> headers(found.data(), found_count);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const std::string method_text = method != nullptr ? method : "GET";
  if (method_text == "OPTIONS") {
    // A CORS preflight: allow the bridge's own headers.
    SchemeResponse response;
    response.status = 204;
    response.headers = cors_headers(origin);
    response.headers.emplace_back("Access-Control-Allow-Methods", "POST");
    // The engine may keep the answer: otherwise every call costs two requests.
    response.headers.emplace_back("Access-Control-Max-Age", "600");
    response.headers.emplace_back("Access-Control-Allow-Headers",
                                  std::string(app::kInvokeKeyHeader) + ", " + std::string(app::kCallbackHeader) +
                                      ", " + std::string(app::kErrorHeader) + ", Content-Type");
    finish_scheme_request(request, std::move(response));
    return;
  }
  BackendHost* host = backend.host();
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const ViewLabels* labels = view_labels(view);
  if (host == nullptr || labels == nullptr) {
    finish_bridge(request, origin, 400, CommandReply{false, json_string("the request has no calling window")});
    return;
  }
  const auto body = read_body(request);
  if (!body) {
    finish_bridge(request, origin, 400, CommandReply{false, json_string("the request's body could not be read")});
    return;
  }
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* page_url = webkit_web_view_get_uri(view);
  app::BridgeRequest bridge_request{uri != nullptr ? uri : "", method_text, headers, *body,
                                    page_url != nullptr ? page_url : ""};
  auto call = app::read_bridge_request(bridge_request, labels->window_label, labels->webview_label);
  if (!call) {
    finish_bridge(request, origin, 400, CommandReply{false, json_string(call.error().message)});
    return;
  }
  host->on_page_call(std::move(call).value(), std::make_unique<RequestReply>(request, origin));
}

void connect_bridge_messages(GtkBackend& backend, WebKitUserContentManager* manager, WebKitWebView* view) {
  const std::string name(app::kBridgeMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), nullptr);
  auto handler = std::make_unique<MessageHandler>(MessageHandler{&backend, view});
  const std::string signal = "script-message-with-reply-received::" + name;
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(guarded<&on_script_message>), handler.release(), &delete_handler,
                        GConnectFlags{});
}

}  // namespace trellis::backend::gtk
