// The StatusNotifierItem road to a tray: an item on the session bus that a
// host shows, with its menu over com.canonical.dbusmenu.
#include <memory>

#include "trellis/backend/gtk/gtk_backend.h"
#include "trellis/backend/gtk/tray_icon.h"

namespace trellis::backend::gtk {

bool status_notifier_host_present() { return false; }

Result<std::unique_ptr<TrayPeer>, BackendError> make_status_notifier_icon(GtkBackend&, const TraySpec&) {
  return Err(BackendError{"no StatusNotifierItem host"});
}

}  // namespace trellis::backend::gtk
