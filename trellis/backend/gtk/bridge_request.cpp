/*
 * Answers the page's calls on WebKitGTK, over two routes. The first is a request to the bridge's
 * own scheme: answer_bridge_request reads a fixed set of headers and answers a CORS preflight
 * directly. Otherwise it checks for a calling window, reads the body under a size cap, parses it
 * through read_bridge_request, and hands the call to the host with a RequestReply. The second is a
 * posted user message: connect_bridge_messages hooks on_user_message, which checks the message's
 * shape, parses it through read_bridge_message and hands it on with a MessageReply. Each reply
 * sink answers at most once, and its destructor ends the exchange if the core never answers.
 */
#include "trellis/backend/gtk/bridge_request.h"

#include <libsoup/soup.h>

#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "trellis/app/bridge_protocol.h"
#include "trellis/backend/gtk/c_entry.h"
#include "trellis/backend/gtk/glib_holders.h"
#include "trellis/backend/gtk/gtk_backend.h"
#include "trellis/backend/gtk/scheme_response.h"
#include "trellis/backend/gtk/web_extension/posted_call_message.h"

namespace trellis::backend::gtk {
namespace {

// The answer headers every bridge response carries, so that a page of
// another origin can read it.
std::vector<std::pair<std::string, std::string>> cors_headers(const std::string& origin) {
  // When no Origin header was read, the answer allows "*"; otherwise it echoes the request's own
  // origin back. The expose header lets page script read the ok/error header.
  return {{"Access-Control-Allow-Origin", origin.empty() ? "*" : origin},
          {"Access-Control-Expose-Headers", std::string(app::kResponseHeader)}};
}

// Every bridge answer is JSON. Its status header reads "ok" or "error" from reply.ok, and its body
// is the bytes of reply.json.
void finish_bridge(WebKitURISchemeRequest* request, const std::string& origin, int status, const CommandReply& reply) {
  SchemeResponse response;
  response.status = status;
  response.content_type = "application/json";
  response.headers = cors_headers(origin);
  response.headers.emplace_back(std::string(app::kResponseHeader), reply.ok ? "ok" : "error");
  response.body.assign(reply.json.begin(), reply.json.end());
  finish_scheme_request(request, std::move(response));
}

// Holds its own reference to the scheme request until one reply arrives. deliver answers and then
// empties request_, so any later deliver and the destructor do nothing.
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
    // An empty holder marks the request as finished, so the destructor skips its error path.
    request_ = {};
  }

 private:
  GObjectRef<WebKitURISchemeRequest> request_;
  std::string origin_;
};

// The reply to a frame's posted call, through the web-process extension.
class MessageReply final : public ReplySink {
 public:
  // The added reference keeps the message alive after the signal handler returns, while the core
  // answers later.
  explicit MessageReply(WebKitUserMessage* message) : message_(retain_ref(message)) {}
  ~MessageReply() override {
    // A message the core drops unanswered (a wrong key) still settles the
    // page's promise, with no answer in it.
    if (message_) reply_with(webkit_user_message_new(kPostedCallUnanswered, nullptr));
  }
  void deliver(const CommandReply& reply) override {
    if (!message_) return;
    // The reply text travels as a byte array ("ay") of its bytes.
    const std::string text = app::bridge_message_reply(reply);
    reply_with(webkit_user_message_new(kPostedCallReply,
                                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1)));
  }

 private:
  // Emptying message_ after the send disarms both deliver and the destructor, so each message gets
  // one reply.
  void reply_with(WebKitUserMessage* reply) {
    webkit_user_message_send_reply(message_.get(), reply);
    message_ = {};
  }

  GObjectRef<WebKitUserMessage> message_;
};

// Quotes text as a JSON string; for example, a"b becomes "a\"b". Invalid UTF-8 is replaced rather
// than thrown on.
std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The request headers the bridge reads; the others (the engine's Accept,
// User-Agent and so on) are never copied.
constexpr std::string_view kReadHeaders[] = {app::kInvokeKeyHeader, app::kCallbackHeader, app::kErrorHeader,
                                             "Content-Type", "Origin"};
// libsoup takes C strings: each name is a whole literal.
static_assert([] {
  // A compile-time check that the byte past each view is NUL, since answer_bridge_request passes
  // name.data() straight to soup_message_headers_get_one.
  for (std::string_view name : kReadHeaders) {
    if (name.data()[name.size()] != '\0') return false;
  }
  return true;
}());

// Lets read_body's callers tell an unreadable body from an oversized one. On kTooLarge the bytes
// are empty.
struct Body {
  enum class Fault : std::uint8_t { kNone, kUnreadable, kTooLarge };
  Fault fault = Fault::kNone;
  std::vector<std::uint8_t> bytes;
};

// The request's body, refused unread when it says it is longer than a call
// may be, and no longer read once it proves so.
Body read_body(WebKitURISchemeRequest* request) {
  Body body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);  // transfer full
  // A request with no body stream gives an empty body with no fault.
  if (stream == nullptr) return body;
  auto holder = adopt_ref(stream);
  // Only a declared Content-Length is refused before reading. Other encodings are caught by the
  // running total in the loop below.
  if (SoupMessageHeaders* sent = webkit_uri_scheme_request_get_http_headers(request);
      sent != nullptr && soup_message_headers_get_encoding(sent) == SOUP_ENCODING_CONTENT_LENGTH) {
    const goffset length = soup_message_headers_get_content_length(sent);
    if (length < 0 || static_cast<std::uint64_t>(length) > app::kMaxCallBytes) {
      body.fault = Body::Fault::kTooLarge;
      return body;
    }
    // The reserve is bounded, because the declared length has already passed the kMaxCallBytes
    // check.
    body.bytes.reserve(static_cast<std::size_t>(length));
  }
  std::uint8_t chunk[16384];
  for (;;) {
    gsize read = 0;
    GErrorHolder error;
    if (!g_input_stream_read_all(stream, chunk, sizeof chunk, &read, nullptr, error.out())) {
      body.fault = Body::Fault::kUnreadable;
      return body;
    }
    // The total is checked before appending. With 100 bytes of room left, a 16384-byte chunk is
    // refused and the whole body is dropped.
    if (body.bytes.size() + read > app::kMaxCallBytes) {
      body = Body{Body::Fault::kTooLarge, {}};
      return body;
    }
    body.bytes.insert(body.bytes.end(), chunk, chunk + read);
    // g_input_stream_read_all returns a short count only at end of stream. A body that is an exact
    // multiple of the chunk size ends on a further read of 0 bytes.
    if (read < sizeof chunk) return body;
  }
}

// One field of a posted call: the bytes, or none when the field is absent.
std::optional<std::string_view> posted_field(GVariant* parameters, gsize index) {
  // Each field is a maybe. g_variant_get_maybe gives null for "nothing", which becomes nullopt.
  const auto maybe = GVariantRef::adopt(g_variant_get_child_value(parameters, index));
  const auto bytes = GVariantRef::adopt(g_variant_get_maybe(maybe.get()));
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(bytes.get(), &size, 1);
  // The data stays owned by `parameters`, which the message holds.
  return size == 0 ? std::string_view() : std::string_view(static_cast<const char*>(data), size);
}

// Returns FALSE for messages of other names, so other handlers still see them. Returns TRUE once
// it has taken a posted call.
gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), kPostedCall) != 0) return FALSE;
  // The sink exists before any check, so every early return below still answers the page.
  auto sink = std::make_unique<MessageReply>(message);
  BackendHost* host = static_cast<GtkBackend*>(data)->host();
  const ViewLabels* labels = view_labels(view);
  if (host == nullptr || labels == nullptr) {
    sink->deliver(CommandReply{false, json_string("the message has no calling window")});
    return TRUE;
  }
  GVariant* parameters = webkit_user_message_get_parameters(message);
  // The type check makes sure children 0 and 1 exist before posted_field reads them.
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kPostedCallParameters))) {
    sink->deliver(CommandReply{false, json_string("the bridge message is malformed")});
    return TRUE;
  }
  const auto frame_url = posted_field(parameters, 0);
  const auto text = posted_field(parameters, 1);
  if (!frame_url) {
    sink->deliver(CommandReply{false, json_string("the bridge cannot tell which frame posted the message")});
    return TRUE;
  }
  if (!text) {
    sink->deliver(CommandReply{false, json_string("the bridge message is not a text")});
    return TRUE;
  }
  auto call = app::read_bridge_message(*text, *frame_url, labels->window_label, labels->webview_label);
  if (!call) {
    sink->deliver(CommandReply{false, json_string(call.error().message)});
    return TRUE;
  }
  // The sink's ownership moves to the host, which may answer after this handler returns.
  host->on_page_call(std::move(call).value(), std::move(sink));
  return TRUE;
}

}  // namespace

void answer_bridge_request(GtkBackend& backend, WebKitURISchemeRequest* request) {
  // The values stay owned by the request's header set, which outlives this call.
  std::array<app::BridgeRequest::Header, std::size(kReadHeaders)> found;
  // Each name in kReadHeaders adds at most one entry, so found_count never passes the array's
  // size.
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
  // A request with no method is treated as GET.
  const std::string method_text = method != nullptr ? method : "GET";
  // The preflight is answered before the window check, so it succeeds even for a view without
  // labels.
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
  // The body is read only once a host and labels are known to exist.
  Body body = read_body(request);
  if (body.fault == Body::Fault::kTooLarge) {
    finish_bridge(request, origin, 400, CommandReply{false, json_string(app::call_too_large_error().message)});
    return;
  }
  if (body.fault == Body::Fault::kUnreadable) {
    finish_bridge(request, origin, 400, CommandReply{false, json_string("the request's body could not be read")});
    return;
  }
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  app::BridgeRequest bridge_request{uri != nullptr ? uri : "", method_text, headers, std::move(body.bytes)};
  auto call = app::read_bridge_request(std::move(bridge_request), labels->window_label, labels->webview_label);
  if (!call) {
    finish_bridge(request, origin, 400, CommandReply{false, json_string(call.error().message)});
    return;
  }
  // The reply sink keeps its own reference to the request and a copy of origin for the later
  // answer.
  host->on_page_call(std::move(call).value(), std::make_unique<RequestReply>(request, origin));
}

void connect_bridge_messages(GtkBackend& backend, WebKitWebView* view) {
  // guarded keeps exceptions from crossing GLib's C frames. `backend` is the handler's data, so it
  // must outlive the view's connection.
  g_signal_connect(view, "user-message-received", G_CALLBACK(guarded<&on_user_message>), &backend);
}

}  // namespace trellis::backend::gtk
