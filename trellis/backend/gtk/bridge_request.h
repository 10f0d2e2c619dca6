#pragma once
// The bridge's two transports on WebKitGTK: requests to the bridge's own
// scheme, and script messages with a reply. Both read the call through
// trellis/app/bridge_protocol.h and hand it to the host.

#include <webkit2/webkit2.h>

namespace trellis::backend::gtk {

class GtkBackend;

// The scheme handler of the bridge's protocol.
void answer_bridge_request(GtkBackend& backend, WebKitURISchemeRequest* request);

// Registers the message handler on a web view's content manager; messages
// are answered through `backend`'s host. `view` is the web view whose pages
// post to it.
void connect_bridge_messages(GtkBackend& backend, WebKitUserContentManager* manager, WebKitWebView* view);

}  // namespace trellis::backend::gtk
