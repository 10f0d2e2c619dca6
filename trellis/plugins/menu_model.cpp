/*
 * Keeps the page-made menu graph and every native menu built from it. MenuWalk measures a graph
 * and remembers what it has found, so shared items are not walked once for each place they appear.
 * MenuServices uses it to refuse changes that would make a shown menu too big, builds native menus
 * through spec_of, and holds them for each window bar and popup. Chosen native ids map back to
 * nodes through by_native_id_, and a change goes through refresh, which rebuilds each bar and
 * tells each registered MenuUser. Methods that touch windows assert the loop thread.
 */
#include "trellis/plugins/menu_model.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "trellis/app/plugin_host.h"
#include "trellis/base/loop_thread.h"

namespace trellis::plugins {
namespace {

using Kind = MenuNode::Kind;

struct KindName {
  Kind kind;
  std::string_view name;
};
constexpr std::array<KindName, 6> kKindNames{{
    {Kind::kMenu, "menu"},
    {Kind::kSubmenu, "submenu"},
    {Kind::kItem, "item"},
    {Kind::kCheck, "check"},
    {Kind::kIcon, "icon"},
    {Kind::kPredefined, "predefined"},
}};

constexpr std::array<std::string_view, 17> kPredefinedNames{
    "separator", "copy",       "cut",      "paste",    "select_all", "undo", "redo",  "minimize", "maximize",
    "fullscreen", "hide",      "hide_others", "show_all", "close_window", "quit", "about", "services"};

constexpr std::array<std::string_view, 11> kModifiers{"Ctrl",  "Control", "CmdOrCtrl", "CommandOrControl",
                                                      "Cmd",   "Command", "Super",     "Alt",
                                                      "Option", "Shift",  "Meta"};

// Turns one node into a backend blueprint, recursing into submenus. The top items of a menu are at
// depth 1, and a submenu at kMaxMenuDepth gets no children, so deeper levels are cut; entries_at
// counts by the same rule.
backend::MenuItemSpec spec_of(const MenuNode& node, std::size_t depth) {
  backend::MenuItemSpec blueprint;
  blueprint.id = node.native_id;
  blueprint.text = node.text;
  blueprint.enabled = node.enabled;
  blueprint.accelerator = node.accelerator;
  blueprint.checked = node.checked;
  switch (node.node_kind) {
    case Kind::kMenu:
    case Kind::kSubmenu:
      blueprint.kind = backend::MenuItemSpec::Kind::kSubmenu;
      if (depth < kMaxMenuDepth) {
        for (const auto& item : node.items) blueprint.items.push_back(spec_of(*item, depth + 1));
      }
      break;
    case Kind::kItem:
      blueprint.kind = backend::MenuItemSpec::Kind::kItem;
      break;
    case Kind::kCheck:
      blueprint.kind = backend::MenuItemSpec::Kind::kCheck;
      break;
    case Kind::kIcon:
      blueprint.kind = backend::MenuItemSpec::Kind::kIcon;
      // The blueprint borrows the picture by pointer, so the node's icon must outlive any use of
      // the blueprint.
      blueprint.icon = node.icon ? &node.icon->image() : nullptr;
      break;
    case Kind::kPredefined:
      blueprint.kind = backend::MenuItemSpec::Kind::kPredefined;
      blueprint.predefined = node.predefined;
      break;
  }
  return blueprint;
}

}  // namespace

std::string_view MenuNode::kind() const { return menu_kind_name(node_kind); }

bool MenuWalk::holds(const MenuNode& from, const MenuNode& target) {
  // Nodes already searched without meeting `target` need no second search;
  // the search keeps its own stack, as a chain of submenus may be long.
  std::vector<const MenuNode*> pending{&from};
  while (!pending.empty()) {
    const MenuNode* node = pending.back();
    pending.pop_back();
    if (node == &target) {
      // The set now also holds the nodes on the path to target, which do hold it, so the cache is
      // dropped.
      not_holding_.clear();
      return true;
    }
    if (!not_holding_.insert(node).second) continue;
    for (const auto& item : node->items) pending.push_back(item.get());
  }
  return false;
}

std::size_t MenuWalk::height(const MenuNode& node) { return height_within(node, kMaxMenuDepth + 1); }

std::size_t MenuWalk::height_within(const MenuNode& node, std::size_t limit) {
  // A height found under a limit is exact when below it, and so answers
  // any smaller limit too; a node met first deep and then shallow is
  // walked again, at most once per level.
  if (limit == 0) return 0;
  if (auto known = heights_.find(&node); known != heights_.end()) {
    const auto [known_limit, known_height] = known->second;
    // A cached (limit 3, height 3) may be truncated, so a query with limit 5 walks again; a cached
    // (limit 17, height 2) is exact and answers any limit.
    if (limit <= known_limit || known_height < known_limit) return std::min(limit, known_height);
  }
  std::size_t tallest = 0;
  // Each child's result is at most limit - 1, so the height never exceeds limit; height() asks
  // with 17, and 17 back means deeper than kMaxMenuDepth allows.
  for (const auto& item : node.items) tallest = std::max(tallest, 1 + height_within(*item, limit - 1));
  heights_[&node] = {limit, tallest};
  return tallest;
}

std::size_t MenuWalk::entries(const MenuNode& menu) {
  std::size_t total = 0;
  // The running sum is clamped at kMaxMenuEntries + 1, so a huge shared tree neither overflows the
  // count nor costs much time past the bound.
  for (const auto& item : menu.items) total = std::min(total + entries_at(*item, 1), kMaxMenuEntries + 1);
  return total;
}

// Counts what spec_of builds for `node` at `depth`.
std::size_t MenuWalk::entries_at(const MenuNode& node, std::size_t depth) {
  // A leaf, or a submenu at the depth cut, is one entry.
  if (!node.holds_items() || depth >= kMaxMenuDepth) return 1;
  // Kept per node and depth, because the same node counts differently above the depth cut and at
  // it; the slot is inserted before the children are walked.
  auto [known, fresh] = entries_.try_emplace({&node, depth}, 0);
  if (!fresh) return known->second;
  std::size_t total = 1;
  for (const auto& item : node.items) {
    total = std::min(total + entries_at(*item, depth + 1), kMaxMenuEntries + 1);
    if (total > kMaxMenuEntries) break;
  }
  known->second = total;
  return total;
}

std::string too_many_entries() {
  return "a menu may have at most " + std::to_string(kMaxMenuEntries) +
         " entries, counting a shared item once in each place it shows";
}

std::optional<MenuNode::Kind> menu_kind_named(std::string_view name) {
  for (const auto& entry : kKindNames) {
    if (entry.name == name) return entry.kind;
  }
  return std::nullopt;
}

std::string_view menu_kind_name(MenuNode::Kind kind) {
  for (const auto& entry : kKindNames) {
    if (entry.kind == kind) return entry.name;
  }
  return "menu";
}

bool is_predefined_name(std::string_view name) {
  for (auto known : kPredefinedNames) {
    if (known == name) return true;
  }
  return false;
}

std::optional<std::string> check_accelerator(std::string_view text) {
  if (text.empty() || text.size() > 64) return "accelerator must be 1 to 64 characters";
  const std::vector<std::string_view> parts = backend::accelerator_parts(text);
  // Every part but the last must be a known modifier, matched with its case as written.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    bool known = false;
    for (auto modifier : kModifiers) known = known || modifier == parts[i];
    if (!known) return "accelerator has an unknown modifier " + std::string(parts[i]);
  }
  std::string_view key = parts.back();
  if (key.empty()) return std::string("accelerator names no key");
  for (char c : key) {
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e) {
      return std::string("accelerator key must be printable ASCII");
    }
  }
  return std::nullopt;
}

MenuServices::MenuServices(std::shared_ptr<EventHub> events)
    : events_(std::move(events)),
      menus_quota_(PageQuota::make(kMaxPageMenus, "pages may hold at most " + std::to_string(kMaxPageMenus) +
                                                      " menus and submenus")),
      items_quota_(PageQuota::make(kMaxPageMenuItems,
                                   "pages may hold at most " + std::to_string(kMaxPageMenuItems) + " menu items")) {}

// Made from a counter, so each id is unique for this services object and never one a page chose.
std::string MenuServices::next_native_id() { return "trellis:page-menu:" + std::to_string(next_native_++); }

Result<QuotaShare, CommandError> MenuServices::take_share(MenuNode::Kind kind) {
  const bool holds_items = kind == Kind::kMenu || kind == Kind::kSubmenu;
  return (holds_items ? menus_quota_ : items_quota_)->take();
}

void MenuServices::remember(const std::shared_ptr<MenuNode>& node) {
  // Entries of released nodes are swept once they could be half the map,
  // so adding stays constant time on the whole.
  if (by_native_id_.size() >= 2 * live_after_prune_ + 64) {
    std::erase_if(by_native_id_, [](const auto& entry) { return entry.second.expired(); });
    live_after_prune_ = by_native_id_.size();
  }
  by_native_id_.emplace(node->native_id, node);
}

std::optional<std::string> MenuServices::check_entries(const MenuNode& changed) const {
  // One walk for all: what the menus share is counted once.
  MenuWalk walk;
  if (walk.entries(changed) > kMaxMenuEntries) return too_many_entries();
  for (const auto& [window, shown] : window_menus_) {
    if (shown.menu && walk.entries(*shown.menu) > kMaxMenuEntries) return too_many_entries();
  }
  // Other users are checked through the menu they show now; expired users are skipped.
  for (const auto& weak : users_) {
    auto user = weak.lock();
    const MenuNode* menu = user ? user->shown_menu() : nullptr;
    if (menu && walk.entries(*menu) > kMaxMenuEntries) return too_many_entries();
  }
  return std::nullopt;
}

std::optional<std::string> MenuServices::own_id_of(std::string_view native_id) const {
  auto found = by_native_id_.find(native_id);
  if (found == by_native_id_.end()) return std::nullopt;
  auto node = found->second.lock();
  if (!node) return std::nullopt;
  return node->id;
}

// Returns false for unknown or released nodes, so the caller can treat the id as not the pages'.
bool MenuServices::on_selected(ApplicationHandle& app, std::string_view native_id) {
  assert_on_loop_thread();
  auto found = by_native_id_.find(native_id);
  if (found == by_native_id_.end()) return false;
  auto node = found->second.lock();
  if (!node) return false;
  // A check item toggles itself natively; the model follows.
  if (node->node_kind == MenuNode::Kind::kCheck) {
    node->checked = !node->checked;
    // refresh rebuilds every bar and notifies users so they show the new check state; the page
    // event is raised afterwards.
    refresh(app);
  }
  events_->emit(app, kMenuEvent, EventTarget{}, Json{{"id", node->id}});
  return true;
}

void MenuServices::add_user(std::weak_ptr<MenuUser> user) {
  std::erase_if(users_, [](const auto& weak) { return weak.expired(); });
  users_.push_back(std::move(user));
}

Result<std::unique_ptr<backend::MenuPeer>, backend::BackendError> MenuServices::make_peer(const ApplicationHandle& app,
                                                                                        const MenuNode& menu) const {
  backend::Backend* backend = app::backend_of(app);
  if (!backend) return Err(backend::BackendError{"the application has ended"});
  // Checked here as well, so every caller of make_peer is held to the entry bound.
  if (MenuWalk().entries(menu) > kMaxMenuEntries) return Err(backend::BackendError{too_many_entries()});
  backend::MenuSpec blueprint;
  for (const auto& item : menu.items) blueprint.items.push_back(spec_of(*item, 1));
  return backend->create_menu(blueprint);
}

void MenuServices::release_on_clear(ApplicationHandle& app) {
  // The clear hook is registered once; the hook resets the flag, so the next menu shown after a
  // clear registers it again.
  if (release_registered_) return;
  release_registered_ = true;
  std::weak_ptr<MenuServices> weak = weak_from_this();
  std::weak_ptr<app::AppState> weak_app = app.shared_state();
  app::resources_of(app).on_clear([weak, weak_app] {
    if (auto self = weak.lock()) {
      // A bar's widgets refer to its native menu: they go first.
      if (auto state = weak_app.lock()) {
        ApplicationHandle handle(std::move(state));
        for (auto& [window, shown] : self->window_menus_) {
          if (auto host = app::window_of(handle, window); host && host->peer) (void)host->peer->set_menu(nullptr);
        }
      }
      // Once detached from the windows, the peers are dropped, along with the popups and app_menu.
      self->window_menus_.clear();
      self->popups_.clear();
      self->app_menu.reset();
      self->release_registered_ = false;
    }
  });
}

Result<std::shared_ptr<MenuNode>, backend::BackendError> MenuServices::set_window_menu(
    ApplicationHandle& app, backend::WindowId window, std::shared_ptr<MenuNode> menu) {
  assert_on_loop_thread();
  auto record = app::window_of(app, window);
  if (!record || !record->peer) return Err(backend::BackendError{"the window is gone"});
  // The new native menu is built and installed before anything is stored, so a failure leaves the
  // old bar and its peer in place. The old peer is destroyed only after set_menu has moved the
  // window off it.
  auto peer = make_peer(app, *menu);
  if (!peer) return Err(std::move(peer).error());
  auto set = record->peer->set_menu(peer.value().get());
  if (!set) return Err(std::move(set).error());
  release_on_clear(app);
  Shown& shown = window_menus_[window];
  std::shared_ptr<MenuNode> previous = std::move(shown.menu);
  shown = Shown{std::move(menu), std::move(peer).value()};
  // The caller gets the replaced page menu, or null for a window that had none.
  return previous;
}

Result<void, backend::BackendError> MenuServices::popup(ApplicationHandle& app, backend::WindowId window,
                                                        const MenuNode& menu,
                                                        std::optional<backend::PhysicalPoint> at) {
  assert_on_loop_thread();
  auto record = app::window_of(app, window);
  if (!record || !record->peer) return Err(backend::BackendError{"the window is gone"});
  auto peer = make_peer(app, menu);
  if (!peer) return Err(std::move(peer).error());
  auto shown = record->peer->popup(*peer.value(), at);
  // A failed popup drops its new peer and leaves the previous popup's peer stored.
  if (!shown) return shown;
  release_on_clear(app);
  // An open popup needs its native menu until the next one replaces it.
  popups_[window] = Shown{nullptr, std::move(peer).value()};
  return {};
}

void MenuServices::refresh(ApplicationHandle& app) {
  assert_on_loop_thread();
  for (auto it = window_menus_.begin(); it != window_menus_.end();) {
    auto record = app::window_of(app, it->first);
    if (!record || !record->peer) {
      // Bars of closed windows are dropped here.
      it = window_menus_.erase(it);
      continue;
    }
    auto peer = make_peer(app, *it->second.menu);
    // A menu that cannot be rebuilt keeps showing its last form.
    if (peer && record->peer->set_menu(peer.value().get())) it->second.peer = std::move(peer).value();
    ++it;
  }
  // Iterates a copy, since menu_changed may reach add_user, which edits users_.
  auto users = users_;
  for (auto& weak : users) {
    if (auto user = weak.lock()) user->menu_changed(app);
  }
}

}  // namespace trellis::plugins
