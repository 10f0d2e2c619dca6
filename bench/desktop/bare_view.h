#pragma once
// The bare engine's side: a WebKitGTK view on bare_page(), in a web context made as the client makes its own (a
// profile folder for data and cache, its schemes secure and CORS-enabled), with a message handler and a request
// scheme that read each call whole and answer what the client answers ("1.0.0").

#include <webkit2/webkit2.h>

namespace quillmoor::desktop_bench {

// The process's one bare context, made on first use.
WebKitWebContext* bare_context();

// A new top-level window of the client's size with a bare view loading bare_page(); reports reach note_report.
struct BareWindow {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};
BareWindow open_bare_window();

}  // namespace quillmoor::desktop_bench
