/*
 * Turns menu item blueprints into GTK widgets, recursing into submenus, and routes activations
 * back to choose_item. item_widget stores unowned pointers to the blueprint and backend on each
 * leaf widget, and on_activate reads them back, so the blueprints must keep their addresses while
 * the widgets live. choose_item runs predefined items natively against the active window and
 * reports other items' ids to the backend's host.
 */
#include "trellis/backend/gtk/menu_tree.h"

#include <webkit2/webkit2.h>

#include <array>
#include <string_view>

#include "trellis/backend/gtk/c_entry.h"
#include "trellis/backend/gtk/gtk_backend.h"
#include "trellis/backend/gtk/icon_pixbuf.h"

namespace trellis::backend::gtk {
namespace {

// Object-data keys that link a leaf widget to its blueprint and backend for on_activate.
constexpr const char* kSpecKey = "trellis-item-blueprint";
constexpr const char* kBackendKey = "trellis-backend";

// A built-in item: its blueprint name, the label shown when the item has no text, and a WebKit
// editing command or null for a window action chosen by name.
struct Predefined {
  std::string_view name;
  const char* label;
  const char* editing_command;  // for the focused web view; null: a window action
};
constexpr std::array<Predefined, 16> kPredefined{{
    {"copy", "Copy", WEBKIT_EDITING_COMMAND_COPY},
    {"cut", "Cut", WEBKIT_EDITING_COMMAND_CUT},
    {"paste", "Paste", WEBKIT_EDITING_COMMAND_PASTE},
    {"select_all", "Select All", WEBKIT_EDITING_COMMAND_SELECT_ALL},
    {"undo", "Undo", WEBKIT_EDITING_COMMAND_UNDO},
    {"redo", "Redo", WEBKIT_EDITING_COMMAND_REDO},
    {"minimize", "Minimize", nullptr},
    {"maximize", "Maximize", nullptr},
    {"fullscreen", "Toggle Full Screen", nullptr},
    {"hide", "Hide", nullptr},
    {"close_window", "Close Window", nullptr},
    {"quit", "Quit", nullptr},
    {"about", "About", nullptr},
    {"hide_others", "Hide Others", nullptr},
    {"show_all", "Show All", nullptr},
    {"services", "Services", nullptr},
}};

// Linear search that returns null for an unknown name, including "separator", which has no entry.
const Predefined* predefined_named(std::string_view name) {
  for (const auto& entry : kPredefined) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

GtkWindow* active_window() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  // Keeps the last active toplevel in list order. It is null when none is active, and predefined
  // items then do nothing.
  for (GList* at = toplevels; at != nullptr; at = at->next) {
    if (gtk_window_is_active(GTK_WINDOW(at->data))) found = GTK_WINDOW(at->data);
  }
  g_list_free(toplevels);
  return found;
}

WebKitWebView* web_view_in(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  WebKitWebView* found = nullptr;
  for (GList* at = children; at != nullptr && found == nullptr; at = at->next) found = web_view_in(GTK_WIDGET(at->data));
  g_list_free(children);
  return found;
}

// What a predefined item does natively; the items with no Linux meaning
// (about, services, hide_others, show_all, quit) do nothing.
void run_predefined(const Predefined& item) {
  GtkWindow* window = active_window();
  if (window == nullptr) return;
  // Editing commands go to the first web view found depth-first under the active window. A window
  // without one ignores them.
  if (item.editing_command != nullptr) {
    if (WebKitWebView* view = web_view_in(GTK_WIDGET(window))) {
      webkit_web_view_execute_editing_command(view, item.editing_command);
    }
    return;
  }
  if (item.name == "minimize") gtk_window_iconify(window);
  if (item.name == "maximize") {
    gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
  }
  if (item.name == "fullscreen") {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    // An unrealized window has no GdkWindow and counts as not full screen, so the toggle enters
    // full screen.
    bool full = native != nullptr && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    full ? gtk_window_unfullscreen(window) : gtk_window_fullscreen(window);
  }
  if (item.name == "hide") gtk_widget_hide(GTK_WIDGET(window));
  if (item.name == "close_window") gtk_window_close(window);
}

void on_activate(GtkMenuItem* widget, gpointer) {
  const auto* blueprint = static_cast<const MenuItemSpec*>(g_object_get_data(G_OBJECT(widget), kSpecKey));
  auto* backend = static_cast<GtkBackend*>(g_object_get_data(G_OBJECT(widget), kBackendKey));
  if (blueprint != nullptr && backend != nullptr) choose_item(*backend, *blueprint);
}

GtkWidget* item_widget(GtkBackend& backend, const MenuItemSpec& blueprint) {
  using Kind = MenuItemSpec::Kind;
  if (is_separator(blueprint)) return gtk_separator_menu_item_new();
  GtkWidget* widget = nullptr;
  const std::string text = label_of(blueprint);
  if (blueprint.kind == Kind::kCheck) {
    widget = gtk_check_menu_item_new_with_label(text.c_str());
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), blueprint.checked);
  } else {
    widget = gtk_menu_item_new_with_label(text.c_str());
  }
  // A null icon, or one that fails pixbuf_from_rgba's size checks, leaves the plain text item.
  if (blueprint.kind == Kind::kIcon && blueprint.icon != nullptr) {
    // GTK 3 menu items carry a picture through a box of an image and a label.
    if (auto picture = pixbuf_from_rgba(*blueprint.icon)) {
      GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
      // The extra reference keeps the label alive while it is unparented. It is dropped once the
      // box holds the label.
      g_object_ref(label);
      gtk_container_remove(GTK_CONTAINER(widget), label);
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
      gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(picture.get()), FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
      g_object_unref(label);
      gtk_container_add(GTK_CONTAINER(widget), box);
    }
  }
  gtk_widget_set_sensitive(widget, blueprint.enabled);
  // A submenu gets its children recursively and no activate handler; choose_item would ignore it
  // anyway.
  if (blueprint.kind == Kind::kSubmenu) {
    GtkWidget* submenu = gtk_menu_new();
    fill_menu_shell(backend, GTK_MENU_SHELL(submenu), blueprint.items);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
    return widget;
  }
  g_object_set_data(G_OBJECT(widget), kSpecKey, const_cast<MenuItemSpec*>(&blueprint));
  g_object_set_data(G_OBJECT(widget), kBackendKey, &backend);
  g_signal_connect(widget, "activate", G_CALLBACK(guarded<&on_activate>), nullptr);
  return widget;
}

}  // namespace

void choose_item(GtkBackend& backend, const MenuItemSpec& item) {
  // A separator is predefined but has no table entry, so it also ends up doing nothing.
  if (!item.enabled || item.kind == MenuItemSpec::Kind::kSubmenu) return;
  if (item.kind == MenuItemSpec::Kind::kPredefined) {
    if (const Predefined* predefined = predefined_named(item.predefined)) run_predefined(*predefined);
    return;
  }
  // Ordinary, check and icon items report their id. With no host attached, the choice is dropped.
  if (BackendHost* host = backend.host()) host->on_menu_item_selected(item.id);
}

bool is_separator(const MenuItemSpec& item) {
  return item.kind == MenuItemSpec::Kind::kPredefined && item.predefined == "separator";
}

std::string label_of(const MenuItemSpec& item) {
  // Only a predefined item with empty text borrows the standard label. Predefined "copy" with no
  // text shows "Copy"; with the text "Duplicate" it shows that.
  if (item.kind == MenuItemSpec::Kind::kPredefined && item.text.empty()) {
    if (const Predefined* predefined = predefined_named(item.predefined)) return predefined->label;
  }
  return item.text;
}

void fill_menu_shell(GtkBackend& backend, GtkMenuShell* shell, const std::vector<MenuItemSpec>& items) {
  for (const MenuItemSpec& blueprint : items) {
    GtkWidget* widget = item_widget(backend, blueprint);
    gtk_menu_shell_append(shell, widget);
    // Shown after appending, since new GTK 3 widgets start hidden. show_all also reaches an icon
    // box's image and label.
    gtk_widget_show_all(widget);
  }
}

}  // namespace trellis::backend::gtk
