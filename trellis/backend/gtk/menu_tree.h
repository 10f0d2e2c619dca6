#pragma once
// The widgets of a menu's items, at any depth: submenus, check items,
// pictures, separators and the predefined items that act natively. Shared by
// popup and tray menus (GtkMenu) and window menu bars (GtkMenuBar).

#include <gtk/gtk.h>

#include <vector>

#include "trellis/backend/backend.h"

namespace trellis::backend::gtk {

class GtkBackend;

// Appends widgets for `items` to `shell`. The items must outlive the
// widgets (they live in the menu peer that owns the shell, or that the core
// keeps alive while a window shows it); a chosen ordinary item reports its
// id to the backend's host.
void fill_menu_shell(GtkBackend& backend, GtkMenuShell* shell, const std::vector<MenuItemSpec>& items);

}  // namespace trellis::backend::gtk
