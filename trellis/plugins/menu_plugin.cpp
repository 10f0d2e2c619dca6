/*
 * Implements the "menu" page commands, which build, edit, query and show menu trees kept as
 * MenuNode resources. Each command finds its target by resource id, checks the node's kind and
 * checks its arguments and any new items before changing anything. It then asks the shared
 * MenuServices to refresh the native menus. A new node takes a quota share and a native id from
 * MenuServices before it gets a resource id, so a refused creation registers nothing and its share
 * goes back when the node is dropped. set_up sends native menu selections back through
 * MenuServices by weak reference.
 */
#include "trellis/plugins/menu_plugin.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "trellis/app/plugin_host.h"
#include "trellis/app/tray_icon.h"
#include "trellis/plugins/command_plugin.h"
#include "trellis/plugins/window_plugin.h"

namespace trellis::plugins {
namespace {

using Kind = MenuNode::Kind;
using Services = std::shared_ptr<MenuServices>;

// The whole error text of the two nsapp commands, which fail on every call here.
constexpr std::string_view kNoNsAppMenus = "this platform has no application-wide window or help menu";

// Looks up `rid` as a MenuNode of any kind and turns the registry's lookup error message into a
// CommandError.
Result<std::shared_ptr<MenuNode>, CommandError> node_of(const ApplicationHandle& app, std::uint32_t rid) {
  auto node = app::resources_of(app).get<MenuNode>(rid, "a menu or menu item");
  if (!node) return Err(command_error(node.error().message));
  return std::move(node).value();
}

// The node under `rid` when it is of one of `kinds`.
Result<std::shared_ptr<MenuNode>, CommandError> node_of_kind(CommandCall& c, const std::vector<Kind>& kinds,
                                                             std::string_view wanted) {
  // A missing or malformed rid is reported through c.args.error(), so the value read is used only
  // after that check passes.
  auto rid = c.args.rid("rid");
  if (c.args.error()) return Err(*c.args.error());
  auto node = node_of(c.app, rid);
  if (!node) return node;
  // Kind check by list membership: a check item passed where {kMenu, kSubmenu} is wanted is
  // refused as "resource id N is a <kind>, not a menu or submenu".
  if (std::find(kinds.begin(), kinds.end(), node.value()->node_kind) == kinds.end()) {
    return Err(command_error("resource id " + std::to_string(rid) + " is a " + std::string(node.value()->kind()) +
                             ", not " + std::string(wanted)));
  }
  return node;
}

Json entry_of(const ApplicationHandle& app, const MenuNode& node) {
  // A zero id is sent to the page as null rather than as 0.
  std::uint32_t rid = app::resources_of(app).id_of(&node);
  return Json{{"rid", rid ? Json(rid) : Json(nullptr)}, {"kind", node.kind()}, {"id", node.id}};
}

// The items of `rids`, checked against `menu` before anything changes.
Result<std::vector<std::shared_ptr<MenuNode>>, CommandError> items_for(const ApplicationHandle& app, const MenuNode& menu,
                                                                       const std::vector<std::uint32_t>& rids) {
  // Collects the nodes in rid order; the caller changes nothing unless every rid passes every
  // check below.
  std::vector<std::shared_ptr<MenuNode>> items;
  std::unordered_set<const MenuNode*> present;
  // Seeded with the menu's current items, so the duplicate check catches an item already in the
  // menu as well as a rid repeated within `rids`.
  for (const auto& held : menu.items) present.insert(held.get());
  // Used for two tree questions about each candidate: how tall its subtree is, and whether it
  // contains `menu`.
  MenuWalk walk;
  for (std::uint32_t rid : rids) {
    auto node = node_of(app, rid);
    if (!node) return Err(node.error());
    const auto& item = node.value();
    const std::string named = "item " + std::to_string(rid);
    // A top-level menu can never be an item; only a submenu nests.
    if (item->node_kind == Kind::kMenu) return Err(command_error(named + " is a menu; only a submenu goes inside"));
    // The menu adds one level above the item: an item whose subtree is h levels tall sits h + 1
    // levels deep, which must not pass kMaxMenuDepth.
    if (walk.height(*item) + 1 > kMaxMenuDepth) {
      return Err(command_error(named + " nests menus deeper than " + std::to_string(kMaxMenuDepth) + " levels"));
    }
    // Refuses a submenu that already contains this menu, since adding it would make the tree a
    // loop.
    if (walk.holds(*item, menu)) return Err(command_error(named + " holds this menu"));
    // insert reports false for a pointer already seen, whether it came from the menu or from an
    // earlier rid in this call.
    if (!present.insert(item.get()).second) return Err(command_error(named + " is already in this menu"));
    items.push_back(item);
  }
  return items;
}

// Reads the options of `new` into a node; an error changes nothing.
Result<std::shared_ptr<MenuNode>, CommandError> node_from_options(CommandCall& c, MenuServices& menus, Kind kind) {
  // Errors about "options" itself land on c.args, while errors about its fields land on `read`, so
  // both are checked.
  Args read = c.args.nested("options");
  if (c.args.error()) return Err(*c.args.error());
  // Every field is read before the single error check, so the first bad field is the one reported.
  auto id = read.optional_text("id");
  auto text = read.optional_text("text");
  auto enabled = read.optional_flag("enabled");
  auto accelerator = read.optional_text("accelerator");
  auto checked = read.optional_flag("checked");
  auto icon = read.optional_rid("icon");
  std::vector<std::uint32_t> item_rids;
  if (read.has("items")) item_rids = read.rids("items");
  auto predefined = read.optional_text("item");
  if (read.error()) return Err(*read.error());
  // An empty id is refused; an absent id falls back to the native id below.
  if (id && id->empty()) return Err(command_error("id must not be empty"));
  if (accelerator) {
    // Accelerators belong to item, check and icon kinds only, and the text is then checked by
    // check_accelerator.
    if (kind != Kind::kItem && kind != Kind::kCheck && kind != Kind::kIcon) {
      return Err(command_error("a " + std::string(menu_kind_name(kind)) + " takes no accelerator"));
    }
    if (auto bad = check_accelerator(*accelerator)) return Err(command_error(*bad));
  }
  if (checked && kind != Kind::kCheck) return Err(command_error("only a check item is checked"));
  if (icon && kind != Kind::kIcon) return Err(command_error("only an icon item takes an icon"));
  if (!item_rids.empty() && kind != Kind::kMenu && kind != Kind::kSubmenu) {
    return Err(command_error("only a menu or submenu takes items"));
  }
  // A predefined node needs a known predefined name; other kinds may carry "item" unchecked.
  if (kind == Kind::kPredefined && (!predefined || !is_predefined_name(*predefined))) {
    return Err(command_error("item must name a predefined item (separator, copy, cut, paste, ...)"));
  }
  std::shared_ptr<ImageResource> picture;
  // The image is resolved by rid and held by shared pointer, so the node keeps the picture alive.
  if (icon) {
    auto found = app::resources_of(c.app).get<ImageResource>(*icon, "an image");
    if (!found) return Err(command_error(found.error().message));
    picture = std::move(found).value();
  }
  // take_share refuses once the bound for this kind is met; the share rides on the node and goes
  // back when the node is destroyed.
  auto share = menus.take_share(kind);
  if (!share) return Err(share.error());
  std::string native = menus.next_native_id();
  // Without a page-given id the node's id equals its native id.
  auto node = std::make_shared<MenuNode>(kind, id.value_or(native), native);
  node->share = std::move(share).value();
  // The new node has no items yet, so only kind, depth, loops and repeats within `item_rids` can
  // fail here.
  auto items = items_for(c.app, *node, item_rids);
  if (!items) return Err(items.error());
  node->text = text.value_or("");
  node->enabled = enabled.value_or(true);
  node->accelerator = accelerator;
  node->checked = checked.value_or(false);
  node->icon = std::move(picture);
  node->predefined = predefined.value_or("");
  node->items = std::move(items).value();
  // Checked with the items attached; on refusal the node is dropped and its share returns to the
  // quota.
  if (auto refused = menus.check_entries(*node)) return Err(command_error(*refused));
  return node;
}

// Gives the node a resource id and only then records it in the services, answering with the rid
// and the node's id.
CommandAnswer add_node(CommandCall& c, MenuServices& menus, const std::shared_ptr<MenuNode>& node) {
  auto rid = app::resources_of(c.app).add(node);
  if (!rid) return Err(command_error(rid.error().message));
  menus.remember(node);
  return Json{{"rid", rid.value()}, {"id", node->id}};
}

// A node of the default menu, with its share of the bound.
Result<std::shared_ptr<MenuNode>, CommandError> default_node(MenuServices& menus, Kind kind) {
  // Default nodes take a quota share like page-made ones, and use the native id as their id.
  auto share = menus.take_share(kind);
  if (!share) return Err(share.error());
  std::string native = menus.next_native_id();
  auto node = std::make_shared<MenuNode>(kind, native, native);
  node->share = std::move(share).value();
  return node;
}

// File, Edit, View, Window and Help, each of predefined items.
CommandAnswer default_menu(CommandCall& c, MenuServices& menus) {
  // Text and predefined item names of one submenu.
  struct Sub {
    std::string_view text;
    std::vector<std::string_view> items;
  };
  // Five submenus with 3 + 7 + 1 + 4 + 1 = 16 predefined items; with the top menu that is 22
  // nodes, each taking a share.
  const std::vector<Sub> subs{
      {"File", {"close_window", "separator", "quit"}},
      {"Edit", {"undo", "redo", "separator", "cut", "copy", "paste", "select_all"}},
      {"View", {"fullscreen"}},
      {"Window", {"minimize", "maximize", "separator", "close_window"}},
      {"Help", {"about"}},
  };
  // Every node is made, with its share, before any gets an id: a refusal
  // leaves nothing behind.
  auto menu = default_node(menus, Kind::kMenu);
  // A refused share here drops every node built so far, and their shares go back.
  if (!menu) return Err(menu.error());
  std::vector<std::shared_ptr<MenuNode>> made;
  for (const auto& sub : subs) {
    auto node = default_node(menus, Kind::kSubmenu);
    if (!node) return Err(node.error());
    node.value()->text = std::string(sub.text);
    for (auto name : sub.items) {
      auto item = default_node(menus, Kind::kPredefined);
      if (!item) return Err(item.error());
      item.value()->predefined = std::string(name);
      node.value()->items.push_back(item.value());
      made.push_back(std::move(item).value());
    }
    menu.value()->items.push_back(node.value());
    made.push_back(std::move(node).value());
  }
  // Children get resource ids before the top menu, which is added last.
  for (const auto& node : made) {
    auto added = add_node(c, menus, node);
    if (!added) return added;
  }
  // The answer carries the top menu's rid and id.
  return add_node(c, menus, menu.value());
}

// The two flags choose append (false, false), prepend (true, false) or insert at "position"
// (false, true).
Command insert_items(Services menus, bool at_front, bool at_position) {
  return [menus, at_front, at_position](CommandCall& c) -> CommandAnswer {
    auto menu = node_of_kind(c, {Kind::kMenu, Kind::kSubmenu}, "a menu or submenu");
    if (!menu) return Err(menu.error());
    auto rids = c.args.rids("items");
    std::size_t position = 0;
    // The position is read as a whole number capped at the uint32 maximum.
    if (at_position) position = c.args.whole("position", std::numeric_limits<std::uint32_t>::max());
    if (c.args.error()) return Err(*c.args.error());
    auto& items = menu.value()->items;
    // A position equal to the size is allowed and appends.
    if (at_position && position > items.size()) return Err(command_error("position is past the end of the menu"));
    auto added = items_for(c.app, *menu.value(), rids);
    if (!added) return Err(added.error());
    // Insertion index: with 3 items and position 1, two new items land at indexes 1 and 2, and the
    // old items 1 and 2 move to 3 and 4.
    const std::size_t first = at_position ? position : (at_front ? 0 : items.size());
    const auto at = [&](std::size_t index) { return items.begin() + static_cast<std::ptrdiff_t>(index); };
    // The items go in before check_entries because it measures the grown menu.
    items.insert(at(first), added.value().begin(), added.value().end());
    // The menu grows, and with it every menu that holds it.
    if (auto refused = menus->check_entries(*menu.value())) {
      // Rollback erases exactly the inserted range, restoring the previous order.
      items.erase(at(first), at(first + added.value().size()));
      return Err(command_error(*refused));
    }
    // The native menus are refreshed only after the change is accepted.
    menus->refresh(c.app);
    return Json(nullptr);
  };
}

// Builds a command that checks the node's kind, lets `apply` read its arguments and change the
// node, and refreshes only if `apply` succeeded.
Command setter(Services menus, std::vector<Kind> kinds, std::string_view wanted,
               Result<void, CommandError> (*apply)(Args&, MenuNode&)) {
  return [menus, kinds, wanted, apply](CommandCall& c) -> CommandAnswer {
    auto node = node_of_kind(c, kinds, wanted);
    if (!node) return Err(node.error());
    auto done = apply(c.args, *node.value());
    if (!done) return Err(done.error());
    menus->refresh(c.app);
    return Json(nullptr);
  };
}

// Builds a read-only command: it checks the node's kind and returns `read`'s value as JSON, with
// no refresh.
template <class F>
Command getter(std::vector<Kind> kinds, std::string_view wanted, F read) {
  return [kinds, wanted, read](CommandCall& c) -> CommandAnswer {
    auto node = node_of_kind(c, kinds, wanted);
    if (!node) return Err(node.error());
    return Json(read(*node.value()));
  };
}

// Menus have no text; predefined items have text but are not in kEnablable, so they cannot be
// disabled.
const std::vector<Kind> kTexted = {Kind::kSubmenu, Kind::kItem, Kind::kCheck, Kind::kIcon, Kind::kPredefined};
const std::vector<Kind> kEnablable = {Kind::kSubmenu, Kind::kItem, Kind::kCheck, Kind::kIcon};
// The kinds that may carry an accelerator, matching the check in node_from_options.
const std::vector<Kind> kAccelerated = {Kind::kItem, Kind::kCheck, Kind::kIcon};

}  // namespace

// Uses holds_items() rather than a kind list to accept a menu or submenu.
Result<std::shared_ptr<MenuNode>, CommandError> menu_with_items(const ApplicationHandle& app, std::uint32_t rid) {
  auto node = node_of(app, rid);
  if (!node) return node;
  if (!node.value()->holds_items()) {
    return Err(command_error("resource id " + std::to_string(rid) + " is a " + std::string(node.value()->kind()) +
                             ", not a menu or submenu"));
  }
  return node;
}

// Chosen page-made items reach the pages as events, and every menu listener
// with the id the page gave the item.
class MenuPlugin final : public CommandPlugin {
 public:
  // Registered as "menu" with no page script.
  MenuPlugin(Services menus, std::vector<std::pair<std::string_view, Command>> commands)
      : CommandPlugin("menu", std::nullopt, std::move(commands)), menus_(std::move(menus)) {}

 protected:
  Result<void, app::PluginError> set_up(ApplicationHandle& app) override {
    // The weak pointer keeps the app's listeners from holding the services alive; once the
    // services are gone, selections are ignored and id lookups give nullopt.
    std::weak_ptr<MenuServices> weak = menus_;
    app::add_menu_listener(app, [weak](ApplicationHandle& handle, const app::MenuSelection& selection) {
      if (auto menus = weak.lock()) menus->on_selected(handle, selection.backend_id);
    });
    // Maps a backend item id to the id the page gave that item, if the services know it.
    app::set_page_menu_item_ids(app, [weak](std::string_view backend_id) -> std::optional<std::string> {
      if (auto menus = weak.lock()) return menus->own_id_of(backend_id);
      return std::nullopt;
    });
    return {};
  }

 private:
  Services menus_;
};

std::unique_ptr<app::Plugin> make_menu_plugin(Services menus) {
  std::vector<std::pair<std::string_view, Command>> commands{
      {"new", [menus](CommandCall& c) -> CommandAnswer {
         auto kind_name = c.args.text("kind");
         if (c.args.error()) return Err(*c.args.error());
         auto kind = menu_kind_named(kind_name);
         // Unknown kind names are refused before any options are read.
         if (!kind) return Err(command_error("kind must be menu, submenu, item, check, icon or predefined"));
         auto node = node_from_options(c, *menus, *kind);
         if (!node) return Err(node.error());
         return add_node(c, *menus, node.value());
       }},
      {"append", insert_items(menus, false, false)},
      {"prepend", insert_items(menus, true, false)},
      {"insert", insert_items(menus, false, true)},
      {"remove", [menus](CommandCall& c) -> CommandAnswer {
         auto menu = node_of_kind(c, {Kind::kMenu, Kind::kSubmenu}, "a menu or submenu");
         if (!menu) return Err(menu.error());
         auto item_rid = c.args.rid("item");
         if (c.args.error()) return Err(*c.args.error());
         // The item may be of any kind; it is matched in the menu by pointer identity.
         auto item = node_of(c.app, item_rid);
         if (!item) return Err(item.error());
         auto& items = menu.value()->items;
         auto found = std::find(items.begin(), items.end(), item.value());
         if (found == items.end()) return Err(command_error("item " + std::to_string(item_rid) + " is not in this menu"));
         // The item is removed only from this menu and stays a resource under its rid.
         items.erase(found);
         menus->refresh(c.app);
         return Json(nullptr);
       }},
      {"remove_at", [menus](CommandCall& c) -> CommandAnswer {
         auto menu = node_of_kind(c, {Kind::kMenu, Kind::kSubmenu}, "a menu or submenu");
         if (!menu) return Err(menu.error());
         auto position = c.args.whole("position", std::numeric_limits<std::uint32_t>::max());
         if (c.args.error()) return Err(*c.args.error());
         auto& items = menu.value()->items;
         // An out-of-range position answers null and changes nothing, rather than failing.
         if (position >= items.size()) return Json(nullptr);
         // Copied before the erase, so the node outlives its removal long enough for entry_of.
         auto removed = items[position];
         items.erase(items.begin() + static_cast<std::ptrdiff_t>(position));
         menus->refresh(c.app);
         return entry_of(c.app, *removed);
       }},
      {"items", [](CommandCall& c) -> CommandAnswer {
         auto menu = node_of_kind(c, {Kind::kMenu, Kind::kSubmenu}, "a menu or submenu");
         if (!menu) return Err(menu.error());
         Json list = Json::array();
         for (const auto& item : menu.value()->items) list.push_back(entry_of(c.app, *item));
         return list;
       }},
      {"get", [](CommandCall& c) -> CommandAnswer {
         auto menu = node_of_kind(c, {Kind::kMenu, Kind::kSubmenu}, "a menu or submenu");
         if (!menu) return Err(menu.error());
         auto id = c.args.text("id");
         if (c.args.error()) return Err(*c.args.error());
         for (const auto& item : menu.value()->items) {
           // Returns the first direct item whose id matches; items inside submenus are not
           // searched.
           if (item->id == id) return entry_of(c.app, *item);
         }
         return Json(nullptr);
       }},
      {"text", getter(kTexted, "an item with a text", [](const MenuNode& n) { return n.text; })},
      {"set_text", setter(menus, kTexted, "an item with a text", [](Args& a, MenuNode& n) -> Result<void, CommandError> {
         auto text = a.text("text");
         if (a.error()) return Err(*a.error());
         n.text = std::move(text);
         return {};
       })},
      {"is_enabled", getter(kEnablable, "an item that can be disabled", [](const MenuNode& n) { return n.enabled; })},
      {"set_enabled",
       setter(menus, kEnablable, "an item that can be disabled", [](Args& a, MenuNode& n) -> Result<void, CommandError> {
         auto enabled = a.flag("enabled");
         if (a.error()) return Err(*a.error());
         n.enabled = enabled;
         return {};
       })},
      {"is_checked", getter({Kind::kCheck}, "a check item", [](const MenuNode& n) { return n.checked; })},
      {"set_checked", setter(menus, {Kind::kCheck}, "a check item", [](Args& a, MenuNode& n) -> Result<void, CommandError> {
         auto checked = a.flag("checked");
         if (a.error()) return Err(*a.error());
         n.checked = checked;
         return {};
       })},
      {"set_accelerator",
       setter(menus, kAccelerated, "an item, check or icon item", [](Args& a, MenuNode& n) -> Result<void, CommandError> {
         // An absent accelerator clears the node's accelerator.
         auto accelerator = a.optional_text("accelerator");
         if (a.error()) return Err(*a.error());
         if (accelerator) {
           if (auto bad = check_accelerator(*accelerator)) return Err(command_error(*bad));
         }
         n.accelerator = std::move(accelerator);
         return {};
       })},
      {"set_icon", [menus](CommandCall& c) -> CommandAnswer {
         auto node = node_of_kind(c, {Kind::kIcon}, "an icon item");
         if (!node) return Err(node.error());
         auto icon = c.args.optional_rid("icon");
         if (c.args.error()) return Err(*c.args.error());
         // An absent icon leaves `picture` empty, which clears the node's icon.
         std::shared_ptr<ImageResource> picture;
         if (icon) {
           auto found = app::resources_of(c.app).get<ImageResource>(*icon, "an image");
           if (!found) return Err(command_error(found.error().message));
           picture = std::move(found).value();
         }
         node.value()->icon = std::move(picture);
         menus->refresh(c.app);
         return Json(nullptr);
       }},
      {"popup", [menus](CommandCall& c) -> CommandAnswer {
         auto menu = node_of_kind(c, {Kind::kMenu, Kind::kSubmenu}, "a menu or submenu");
         if (!menu) return Err(menu.error());
         auto window = target_window(c, "window");
         if (!window) return Err(window.error());
         std::optional<backend::PhysicalPoint> at;
         // "at" is optional and given in logical pixels, then scaled by the window's factor; with
         // x 100, y 50 and scale 2 the point is (200, 100) physical.
         if (const Json* point = c.args.member("at")) {
           if (!point->is_object()) return Err(command_error("at must be {\"x\",\"y\"}"));
           Args read(*point);
           double x = read.number("x");
           double y = read.number("y");
           if (read.error()) return Err(command_error("at." + read.error()->message));
           auto facts = window.value().peer->facts();
           // Falls back to a scale of 1.0 when the window facts cannot be read or the factor is
           // not positive.
           double scale = facts && facts.value().scale_factor > 0 ? facts.value().scale_factor : 1.0;
           at = backend::PhysicalPoint{x * scale, y * scale};
           // The range is checked after scaling, on physical coordinates.
           if (!backend::in_screen_range(*at)) {
             return Err(command_error("at must lie on the screen's coordinate range, -32768 to 32767 physical pixels"));
           }
         }
         auto shown = menus->popup(c.app, window.value().id, *menu.value(), at);
         if (!shown) return Err(command_error(shown.error().message));
         return Json(nullptr);
       }},
      {"create_default", [menus](CommandCall& c) -> CommandAnswer { return default_menu(c, *menus); }},
      {"set_as_app_menu", [menus](CommandCall& c) -> CommandAnswer {
         auto menu = node_of_kind(c, {Kind::kMenu}, "a menu");
         if (!menu) return Err(menu.error());
         std::vector<backend::WindowId> windows;
         // The window ids are collected first, and each window is then given the menu.
         for (const auto& window : app::windows_of(c.app)) windows.push_back(window.id);
         // Linux has no application-wide bar: every window shows it.
         for (auto window : windows) {
           auto set = menus->set_window_menu(c.app, window, menu.value());
           if (!set) return Err(command_error(set.error().message));
         }
         // app_menu is replaced only after every window accepted the menu, and the menu it
         // replaced is answered as an entry.
         std::shared_ptr<MenuNode> previous = std::exchange(menus->app_menu, menu.value());
         if (!previous) return Json(nullptr);
         return entry_of(c.app, *previous);
       }},
      {"set_as_window_menu", [menus](CommandCall& c) -> CommandAnswer {
         auto menu = node_of_kind(c, {Kind::kMenu}, "a menu");
         if (!menu) return Err(menu.error());
         auto window = target_window(c, "window");
         if (!window) return Err(window.error());
         // On success this yields the window's earlier menu, or null when it had none.
         auto previous = menus->set_window_menu(c.app, window.value().id, menu.value());
         if (!previous) return Err(command_error(previous.error().message));
         if (!previous.value()) return Json(nullptr);
         return entry_of(c.app, *previous.value());
       }},
      {"set_as_windows_menu_for_nsapp",
       [](CommandCall&) -> CommandAnswer { return Err(command_error(std::string(kNoNsAppMenus))); }},
      {"set_as_help_menu_for_nsapp",
       [](CommandCall&) -> CommandAnswer { return Err(command_error(std::string(kNoNsAppMenus))); }},
  };
  // The services move into the plugin, while every command keeps its own copy of the shared
  // pointer.
  return std::make_unique<MenuPlugin>(std::move(menus), std::move(commands));
}

}  // namespace trellis::plugins
