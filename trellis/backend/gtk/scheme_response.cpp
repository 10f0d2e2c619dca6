/*
 * Answers requests for custom URI schemes from WebKit and attaches per-view labels to web views.
 * finish_scheme_request moves the response body into a GBytes that frees the vector itself, wraps
 * it in a memory stream and a WebKit scheme response with status, content type and extra headers,
 * then finishes the request. Labels live as object data on the view and are deleted with it or
 * when replaced.
 */
#include "trellis/backend/gtk/scheme_response.h"

#include <libsoup/soup.h>

#include <memory>
#include <utility>
#include <vector>

#include "trellis/backend/gtk/glib_holders.h"

namespace trellis::backend::gtk {
namespace {

constexpr const char* kViewLabelsKey = "trellis-view-labels";

// Deleters handed to GLib: each adopts the raw pointer into a unique_ptr that is destroyed at
// once.
void delete_view_labels(gpointer labels) { std::unique_ptr<ViewLabels>(static_cast<ViewLabels*>(labels)); }

void delete_body(gpointer body) { std::unique_ptr<std::vector<std::uint8_t>>(static_cast<std::vector<std::uint8_t>*>(body)); }

// The body moves into the bytes, which WebKit reads after the request is finished.
GBytesRef bytes_owning(std::vector<std::uint8_t> body) {
  auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(body));
  // The heap vector's buffer does not move again, so data stays valid until GLib calls delete_body
  // with the released vector.
  const std::uint8_t* data = owned->data();
  const gsize size = owned->size();
  return GBytesRef(g_bytes_new_with_free_func(data, size, &delete_body, owned.release()));
}

}  // namespace

void attach_view_labels(WebKitWebView* view, ViewLabels labels) {
  auto owned = std::make_unique<ViewLabels>(std::move(labels));
  // Attaching again under the same key frees the previous labels.
  g_object_set_data_full(G_OBJECT(view), kViewLabelsKey, owned.release(), &delete_view_labels);
}

const ViewLabels* view_labels(WebKitWebView* view) {
  if (view == nullptr) return nullptr;
  return static_cast<const ViewLabels*>(g_object_get_data(G_OBJECT(view), kViewLabelsKey));
}

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  // The length is taken before the move empties the body.
  const gsize length = response.body.size();
  GBytesRef bytes = bytes_owning(std::move(response.body));
  auto stream = adopt_ref(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto answer = adopt_ref(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  // A null reason phrase lets WebKit supply the standard one for the status.
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
  if (!response.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(answer.get(), response.content_type.c_str());
  }
  if (!response.headers.empty() || !response.content_type.empty()) {
    // The response takes ownership of the header set. The page reads the
    // type from the headers, the engine from the response's own field.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!response.content_type.empty()) {
      soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
    }
    for (const auto& [name, value] : response.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

}  // namespace trellis::backend::gtk
