#pragma once
// The widgets of a menu's items, at any depth: submenus, check items,
// pictures, separators and the predefined items that act natively. Shared by
// popup and tray menus (GtkMenu) and window menu bars (GtkMenuBar).

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "trellis/backend/backend.h"

namespace trellis::backend::gtk {

class GtkBackend;

// Appends widgets for `items` to `shell`. The items must outlive the
// widgets (they live in the menu peer that owns the shell, or that the core
// keeps alive while a window shows it); a chosen ordinary item reports its
// id to the backend's host.
void fill_menu_shell(GtkBackend& backend, GtkMenuShell* shell, const std::vector<MenuItemSpec>& items);

// What choosing `item` does, from a widget or a host's click: a predefined
// item acts natively and reports nothing; an ordinary, check or picture item
// reports its id; a disabled item, a submenu or a separator does nothing.
void choose_item(GtkBackend& backend, const MenuItemSpec& item);

bool is_separator(const MenuItemSpec& item);
// The text an item shows: its own, or a predefined item's standard label.
std::string label_of(const MenuItemSpec& item);

}  // namespace trellis::backend::gtk
