#pragma once
// The two roads to a system tray: an XEmbed tray (an owner of
// _NET_SYSTEM_TRAY_S<screen>) and a StatusNotifierItem host on the session
// bus. Each maker fails when its host is absent.

#include <memory>

#include "trellis/backend/backend.h"

namespace trellis::backend::gtk {

class GtkBackend;

bool xembed_tray_present();
Result<std::unique_ptr<TrayPeer>, BackendError> make_xembed_tray_icon(GtkBackend& backend, const TraySpec& blueprint);

bool status_notifier_host_present();
Result<std::unique_ptr<TrayPeer>, BackendError> make_status_notifier_icon(GtkBackend& backend,
                                                                          const TraySpec& blueprint);

}  // namespace trellis::backend::gtk
