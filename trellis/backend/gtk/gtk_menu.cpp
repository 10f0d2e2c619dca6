/*
 * Builds the GtkMenu behind a MenuPeer. A blueprint made only of plain items gets one GtkMenuItem
 * per item, tagged with its index, so that the shared activate handler can find the spec and pass
 * it to choose_item; any other kind hands the whole tree to fill_menu_shell. The menu is held by
 * reference and destroyed with the peer, after the item handlers are disconnected.
 */
#include "trellis/backend/gtk/gtk_menu.h"

#include <algorithm>

#include "trellis/backend/gtk/c_entry.h"
#include "trellis/backend/gtk/gtk_backend.h"
#include "trellis/backend/gtk/menu_tree.h"

namespace trellis::backend::gtk {

namespace {
// Object-data key for an item's index into blueprint_.items, stored as a pointer-sized integer.
constexpr const char* kIndexKey = "trellis-item-index";
}

GtkMenuPeer::GtkMenuPeer(GtkBackend& backend, const MenuSpec& blueprint)
    : backend_(backend), blueprint_(blueprint), menu_(retain_ref(GTK_MENU(gtk_menu_new()))) {
  // Page-made menus have more than plain items: their widgets come from the
  // tree builder, which reports a chosen item by its id.
  const bool plain = std::all_of(blueprint_.items.begin(), blueprint_.items.end(), [](const MenuItemSpec& item) {
    return item.kind == MenuItemSpec::Kind::kItem;
  });
  if (!plain) {
    fill_menu_shell(backend_, GTK_MENU_SHELL(menu_.get()), blueprint_.items);
    return;
  }
  for (std::size_t index = 0; index < blueprint_.items.size(); ++index) {
    const MenuItemSpec& item = blueprint_.items[index];
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    // Only the index is stored, and on_activate checks it against the blueprint's size before use.
    g_object_set_data(G_OBJECT(widget), kIndexKey, GSIZE_TO_POINTER(index));
    g_signal_connect(widget, "activate", G_CALLBACK(guarded<&GtkMenuPeer::on_activate>), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), widget);
    gtk_widget_show(widget);
    items_.push_back(widget);
  }
}

GtkMenuPeer::~GtkMenuPeer() {
  // items_ is empty for tree-built menus, so only plain items lose their handlers here.
  for (GtkWidget* item : items_) g_signal_handlers_disconnect_by_data(item, this);
  gtk_widget_destroy(GTK_WIDGET(menu_.get()));
}

void GtkMenuPeer::on_activate(GtkMenuItem* item, gpointer data) {
  auto* self = static_cast<GtkMenuPeer*>(data);
  const std::size_t index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), kIndexKey));
  if (index < self->blueprint_.items.size()) choose_item(self->backend_, self->blueprint_.items[index]);
}

void GtkMenuPeer::popup_at(PhysicalPoint at) const {
  if (!in_screen_range(at)) return;  // a tray host's point beyond every screen
  GdkWindow* root = gdk_get_default_root_window();
  const int scale = gdk_window_get_scale_factor(root);
  // Physical pixels become logical by integer division: at scale 2, (801, 600) becomes (400, 300).
  // The 1×1 rect's south-east corner meets the menu's north-west corner, so the menu hangs down
  // and right of the point.
  const GdkRectangle rect{static_cast<int>(at.x) / scale, static_cast<int>(at.y) / scale, 1, 1};
  gtk_menu_popup_at_rect(menu_.get(), root, &rect, GDK_GRAVITY_SOUTH_EAST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

}  // namespace trellis::backend::gtk
