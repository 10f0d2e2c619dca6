/*
 * Exports a menu blueprint as com.canonical.dbusmenu data. The constructor flattens the item tree
 * depth first into nodes_, whose index plus first_id_ is each item's id. It keeps the check states
 * and encodes each icon to PNG once. properties and layout build floating GVariants from that list
 * on request, leaving out properties the host did not ask for. toggle flips a check item's state
 * in place, and first_id_after picks where a replacing menu's ids start.
 */
#include "trellis/backend/gtk/dbus_menu.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "trellis/backend/gtk/gtk_menu.h"
#include "trellis/backend/gtk/icon_pixbuf.h"
#include "trellis/backend/gtk/menu_tree.h"

namespace trellis::backend::gtk {
namespace {

// dbusmenu reads "_" as the mnemonic marker; a literal one is doubled.
std::string escape_mnemonics(std::string_view text) {
  // A literal underscore is doubled, so "a_b" becomes "a__b".
  std::string escaped;
  for (char c : text) {
    if (c == '_') escaped += '_';
    escaped += c;
  }
  return escaped;
}

// Gives an empty string when there is no icon, the pixel conversion fails or PNG encoding fails;
// properties then leaves out icon-data.
std::string png_of(const app::RgbaImage* icon) {
  if (icon == nullptr) return {};
  const auto picture = pixbuf_from_rgba(*icon);
  if (!picture) return {};
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(picture.get(), &buffer, &size, "png", nullptr, nullptr)) return {};
  std::string png(buffer, size);
  g_free(buffer);
  return png;
}

struct Modifier {
  std::string_view name;
  const char* exported;
};
// Maps each accepted accelerator word to the modifier name dbusmenu uses; several spellings share
// one name.
constexpr std::array<Modifier, 11> kModifiers{{
    {"Ctrl", "Control"},
    {"Control", "Control"},
    {"CmdOrCtrl", "Control"},
    {"CommandOrControl", "Control"},
    {"Cmd", "Super"},
    {"Command", "Super"},
    {"Super", "Super"},
    {"Meta", "Super"},
    {"Alt", "Alt"},
    {"Option", "Alt"},
    {"Shift", "Shift"},
}};

// "Ctrl+Shift+K" as dbusmenu's [["Control", "Shift", "k"]], keys by their
// GDK names; null for a key GDK has no name for.
GVariant* shortcut_of(std::string_view accelerator) {
  const std::vector<std::string_view> parts = accelerator_parts(accelerator);
  GVariantBuilder keys;
  g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
  // An empty accelerator, or one that ends without a key, gives null.
  bool known = !parts.empty() && !parts.back().empty();
  // Every part but the last must be a known modifier. The first unknown one stops the loop and the
  // result is null.
  for (std::size_t i = 0; known && i + 1 < parts.size(); ++i) {
    const auto found = std::find_if(kModifiers.begin(), kModifiers.end(),
                                    [&](const Modifier& m) { return m.name == parts[i]; });
    known = found != kModifiers.end();
    if (known) g_variant_builder_add(&keys, "s", found->exported);
  }
  guint keyval = GDK_KEY_VoidSymbol;
  if (known) {
    const std::string key(parts.back());
    if (key.size() == 1) {
      // A one-character key goes through its code point and is lowercased, so "K" becomes the name
      // "k". Only a single byte is mapped this way.
      keyval = gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<unsigned char>(key[0])));
    } else {
      keyval = gdk_keyval_from_name(key.c_str());
      // Multi-character keys are looked up by GDK name, retried in lowercase, so "SPACE" finds
      // "space".
      if (keyval == GDK_KEY_VoidSymbol) {
        GCharHolder lower(g_ascii_strdown(key.c_str(), -1));
        keyval = gdk_keyval_from_name(lower.get());
      }
    }
  }
  const char* name = keyval != GDK_KEY_VoidSymbol && keyval != 0 ? gdk_keyval_name(keyval) : nullptr;
  if (name == nullptr) {
    // Frees the modifier strings already added to the builder.
    g_variant_builder_clear(&keys);
    return nullptr;
  }
  g_variant_builder_add(&keys, "s", name);
  GVariant* chord = g_variant_builder_end(&keys);
  // dbusmenu takes a list of chords; this one holds a single chord.
  return g_variant_new_array(G_VARIANT_TYPE("as"), &chord, 1);
}

// Adds the property when the host asked for it (or for all).
void offer(GVariantBuilder& into, const DbusMenu::PropertyNames& names, const char* name, GVariant* value) {
  if (value == nullptr) return;
  if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
    // An unrequested value is still floating; sinking and then unreffing frees it.
    g_variant_unref(g_variant_ref_sink(value));
    return;
  }
  g_variant_builder_add(&into, "{sv}", name, value);
}

}  // namespace

DbusMenu::DbusMenu(const GtkMenuPeer* peer, gint32 first_id) : first_id_(first_id) {
  if (peer != nullptr) add(peer->blueprint().items, top_);
}

// Numbers the items in preorder. For [A with submenu [B], C], A, B and C take indices 0, 1 and 2,
// so with first_id 1 their ids are 1, 2 and 3.
void DbusMenu::add(const std::vector<MenuItemSpec>& items, std::vector<std::size_t>& into) {
  for (const MenuItemSpec& item : items) {
    const std::size_t index = nodes_.size();
    into.push_back(index);
    Node node;
    node.item = &item;
    node.checked = item.checked;
    if (item.kind == MenuItemSpec::Kind::kIcon) node.png = png_of(item.icon);
    nodes_.push_back(std::move(node));
    // nodes_ grows below: the children go into a list of their own first.
    std::vector<std::size_t> children;
    add(item.items, children);
    // Writes through the index because the recursive add may reallocate nodes_ and leave a
    // reference stale.
    nodes_[index].children = std::move(children);
  }
}

gint32 DbusMenu::first_id_after(std::size_t count) const {
  // Sums in 64 bits so the check cannot overflow. With first_id 1 and 3 items, the next menu
  // starts at 4, unless 4 plus `count` passes INT32_MAX; then it starts at 1.
  const auto next = std::int64_t{first_id_} + static_cast<std::int64_t>(size());
  const bool fits = next + static_cast<std::int64_t>(count) <= std::numeric_limits<gint32>::max();
  return fits ? static_cast<gint32>(next) : 1;
}

const DbusMenu::Node* DbusMenu::node_of(gint32 id) const {
  // Root id 0 and negative ids fall below first_id_ and give null.
  if (id < first_id_) return nullptr;
  const auto index = static_cast<std::size_t>(id - first_id_);
  return index < nodes_.size() ? &nodes_[index] : nullptr;
}

const MenuItemSpec* DbusMenu::item(gint32 id) const {
  const Node* node = node_of(id);
  return node != nullptr ? node->item : nullptr;
}

std::optional<bool> DbusMenu::toggle(gint32 id) {
  const Node* found = node_of(id);
  if (found == nullptr || found->item->kind != MenuItemSpec::Kind::kCheck) return std::nullopt;
  // node_of has checked the bounds; the same index then gives mutable access.
  Node& node = nodes_[static_cast<std::size_t>(id - first_id_)];
  node.checked = !node.checked;
  return node.checked;
}

GVariant* DbusMenu::properties(gint32 id, const PropertyNames& names) const {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  // The root carries only children-display.
  if (id == 0) {
    offer(properties, names, "children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&properties);
  }
  const Node* node = node_of(id);
  if (node == nullptr) return g_variant_builder_end(&properties);
  using Kind = MenuItemSpec::Kind;
  const MenuItemSpec& item = *node->item;
  // A separator exports just its type and visibility: no label, state or shortcut.
  if (is_separator(item)) {
    offer(properties, names, "type", g_variant_new_string("separator"));
    offer(properties, names, "visible", g_variant_new_boolean(TRUE));
    return g_variant_builder_end(&properties);
  }
  offer(properties, names, "label", g_variant_new_string(escape_mnemonics(label_of(item)).c_str()));
  offer(properties, names, "enabled", g_variant_new_boolean(item.enabled));
  offer(properties, names, "visible", g_variant_new_boolean(TRUE));
  if (item.kind == Kind::kSubmenu) offer(properties, names, "children-display", g_variant_new_string("submenu"));
  if (item.kind == Kind::kCheck) {
    offer(properties, names, "toggle-type", g_variant_new_string("checkmark"));
    offer(properties, names, "toggle-state", g_variant_new_int32(node->checked ? 1 : 0));
  }
  if (!node->png.empty()) {
    offer(properties, names, "icon-data",
          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, node->png.data(), node->png.size(), 1));
  }
  // A submenu never offers a shortcut. offer drops it when shortcut_of returns null.
  if (item.accelerator && item.kind != Kind::kSubmenu) {
    offer(properties, names, "shortcut", shortcut_of(*item.accelerator));
  }
  return g_variant_builder_end(&properties);
}

GVariant* DbusMenu::layout(gint32 parent, gint32 depth, const PropertyNames& names) const {
  if (parent == 0) return layout_of(0, top_, depth, names);
  const Node* node = node_of(parent);
  // Unknown parents give null; root 0 uses top_.
  return node != nullptr ? layout_of(parent, node->children, depth, names) : nullptr;
}

GVariant* DbusMenu::layout_of(gint32 id, const std::vector<std::size_t>& children, gint32 depth,
                              const PropertyNames& names) const {
  GVariantBuilder below;
  g_variant_builder_init(&below, G_VARIANT_TYPE("av"));
  // Depth 0 gives an empty child list, and a negative depth stays negative so the whole tree is
  // given. Depth 1 lists the children with empty lists of their own.
  if (depth != 0) {
    for (std::size_t child : children) {
      g_variant_builder_add(&below, "v", layout_of(id_of(child), nodes_[child].children, depth < 0 ? depth : depth - 1, names));
    }
  }
  // The "@" formats take the floating properties and child array.
  return g_variant_new("(i@a{sv}@av)", id, properties(id, names), g_variant_builder_end(&below));
}

}  // namespace trellis::backend::gtk
