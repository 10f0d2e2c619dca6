#pragma once
// The two roads to a system tray: an XEmbed tray (an owner of
// _NET_SYSTEM_TRAY_S<screen>) and a StatusNotifierItem host on the session
// bus. Each maker fails when its host is absent; an icon made while both
// are absent waits, and docks on the first road that appears.

#include <gdk/gdk.h>

#include <memory>

#include "trellis/backend/backend.h"

namespace trellis::backend::gtk {

class GtkBackend;

bool xembed_tray_present();
Result<std::unique_ptr<TrayPeer>, BackendError> make_xembed_tray_icon(GtkBackend& backend, const TraySpec& blueprint);
// Whether an X event on the root window is a tray's MANAGER announcement.
bool announces_xembed_tray(GdkXEvent* native);

// A watcher owns its name and says a host is registered: a watcher alone
// shows nothing.
bool status_notifier_host_present();
Result<std::unique_ptr<TrayPeer>, BackendError> make_status_notifier_icon(GtkBackend& backend,
                                                                          const TraySpec& blueprint);

// An icon in no tray: it keeps its settings and docks when a tray appears.
std::unique_ptr<TrayPeer> make_waiting_tray_icon(GtkBackend& backend, const TraySpec& blueprint);

}  // namespace trellis::backend::gtk
