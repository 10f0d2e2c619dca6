#pragma once
// A menu's item tree as com.canonical.dbusmenu exports it: the root is id 0,
// the items below it take ids from first_id on, depth first. A check item's
// state lives here once exported, as a GtkCheckMenuItem keeps its own: a
// host's click flips it before the core hears of the choice.

#include <gio/gio.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "trellis/backend/backend.h"

namespace trellis::backend::gtk {

class GtkMenuPeer;

class DbusMenu {
 public:
  // The names of the properties a host asks for; empty asks for all.
  using PropertyNames = std::vector<std::string>;

  DbusMenu() = default;
  // `peer` (may be null: an empty menu) must outlive this menu's reads.
  DbusMenu(const GtkMenuPeer* peer, gint32 first_id);

  gint32 first_id() const { return first_id_; }
  // The number of ids the items take.
  std::size_t size() const { return nodes_.size(); }
  // Where the ids of a menu of `count` items that replaces this one start:
  // past this menu's, or from 1 again once the ids would run out.
  gint32 first_id_after(std::size_t count) const;

  bool has(gint32 id) const { return id == 0 || node_of(id) != nullptr; }
  // The item of a non-root id; null for the root and unknown ids.
  const MenuItemSpec* item(gint32 id) const;

  // (ia{sv}av) of `parent` with children `depth` levels down (-1: all); null
  // when there is no such id. Floating.
  GVariant* layout(gint32 parent, gint32 depth, const PropertyNames& names) const;
  // a{sv} of the id; empty for an unknown id. Floating.
  GVariant* properties(gint32 id, const PropertyNames& names) const;

  // Flips a check item's state; the new state, or nothing for an id that is
  // no check item.
  std::optional<bool> toggle(gint32 id);

 private:
  struct Node {
    const MenuItemSpec* item = nullptr;
    std::vector<std::size_t> children;  // indices into nodes_
    bool checked = false;
    std::string png;  // a picture item's icon, encoded once
  };

  void add(const std::vector<MenuItemSpec>& items, std::vector<std::size_t>& into);
  const Node* node_of(gint32 id) const;
  gint32 id_of(std::size_t index) const { return first_id_ + static_cast<gint32>(index); }
  GVariant* layout_of(gint32 id, const std::vector<std::size_t>& children, gint32 depth,
                      const PropertyNames& names) const;

  gint32 first_id_ = 1;
  std::vector<Node> nodes_;
  std::vector<std::size_t> top_;  // the root's children
};

}  // namespace trellis::backend::gtk
