#pragma once
// A GtkMenu whose ordinary items report to the host when chosen.

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "trellis/backend/backend.h"
#include "trellis/backend/gtk/glib_holders.h"

namespace trellis::backend::gtk {

class GtkBackend;

class GtkMenuPeer final : public MenuPeer {
 public:
  GtkMenuPeer(GtkBackend& backend, const MenuSpec& blueprint);
  ~GtkMenuPeer() override;

  GtkMenu* menu() const { return menu_.get(); }
  const MenuSpec& blueprint() const { return blueprint_; }
  // Opens the menu at a point of the screen, in physical pixels.
  void popup_at(PhysicalPoint at) const;

 private:
  static void on_activate(GtkMenuItem* item, gpointer self);

  GtkBackend& backend_;
  MenuSpec blueprint_;
  GObjectRef<GtkMenu> menu_;
  std::vector<GtkWidget*> items_;  // owned by menu_
};

}  // namespace trellis::backend::gtk
