#pragma once
// The page-side scripts that trellis itself puts into pages, compiled in
// unchanged from trellis/js/*.js.

#include <string_view>

namespace trellis::js {

// window.__TRELLIS_INTERNALS__: invoke, callbacks, both transports. Holds the
// placeholder that the core replaces with the per-run invoke key.
extern const std::string_view kBridgeScript;
// window.__TRELLIS__, for pages whose application enables the global API.
extern const std::string_view kGlobalApiScript;
// Its modules of the core plug-ins (app, event, path, window, ...), right after it.
extern const std::string_view kCoreApiScript;
// The plug-ins' page scripts.
extern const std::string_view kNotificationPageScript;  // replaces the page's Notification
extern const std::string_view kPathPageScript;          // separator and delimiter
extern const std::string_view kWindowPageScript;        // drag regions
extern const std::string_view kShellPageScript;         // links opened in a new context

}  // namespace trellis::js
