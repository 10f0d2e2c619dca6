#pragma once
// Answers to requests of the backend's own URI schemes, and what the backend
// knows of the web view that made one.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trellis::backend::gtk {

// The labels the bridge reports for calls from a web view; the web view owns
// them.
struct ViewLabels {
  std::string window_label;
  std::string webview_label;
};
void attach_view_labels(WebKitWebView* view, ViewLabels labels);
// Null for a view the backend did not make.
const ViewLabels* view_labels(WebKitWebView* view);

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};
void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response);

}  // namespace trellis::backend::gtk
