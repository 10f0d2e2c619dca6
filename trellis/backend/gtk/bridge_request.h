#pragma once
// The bridge's two transports on WebKitGTK: requests to the bridge's own
// scheme, and calls that frames post through the web-process extension
// (web_extension/), which names the posting frame. Both read the call
// through trellis/app/bridge_protocol.h and hand it to the host.

#include <webkit2/webkit2.h>

namespace trellis::backend::gtk {

class GtkBackend;

// The scheme handler of the bridge's protocol.
void answer_bridge_request(GtkBackend& backend, WebKitURISchemeRequest* request);

// Takes the calls that the frames of `view` post, each credited to the URL
// of the frame that posted it; they are answered through `backend`'s host.
void connect_bridge_messages(GtkBackend& backend, WebKitWebView* view);

}  // namespace trellis::backend::gtk
