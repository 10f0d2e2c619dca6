#pragma once
// The web context every web view of the process shares: the profile folder,
// the asset scheme, the bridge's request scheme and the web-process
// extension that gives each frame the bridge's posted-message entry point.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string_view>

#include "trellis/backend/backend.h"
#include "trellis/backend/gtk/glib_holders.h"

namespace trellis::backend::gtk {

class GtkBackend;

// Where the engine keeps the application's data: $XDG_DATA_HOME/<identifier>,
// else ~/.local/share/<identifier>.
Result<std::filesystem::path, BackendError> profile_folder(std::string_view app_identifier);

// Makes the folder when it is missing and registers both schemes, answered
// through `backend`'s host. A missing extension is reported on stderr; the
// context then serves requests but no frame can post.
Result<GObjectRef<WebKitWebContext>, BackendError> make_web_context(GtkBackend& backend,
                                                                    std::string_view app_identifier);

}  // namespace trellis::backend::gtk
