#pragma once
// Page-made menus: the tree the core keeps (each node a resource), and the
// places a menu is in use (window bars, popups, page-made tray icons),
// which get a fresh native menu whenever any page-made menu changes.
// Loop thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "trellis/app/application_handle.h"
#include "trellis/app/resource_table.h"
#include "trellis/backend/backend.h"
#include "trellis/plugins/event_hub.h"
#include "trellis/plugins/image_resource.h"
#include "trellis/plugins/page_quota.h"

namespace trellis::plugins {

// Native menus show at most this many levels; deeper ones are cut there, and
// an item that is already this deep goes into no menu.
inline constexpr std::size_t kMaxMenuDepth = 16;
// What pages may hold at once, per application. A real menu bar has a few
// hundred entries; these leave room tenfold over while keeping a page from
// filling memory or freezing the loop with native widgets.
inline constexpr std::uint64_t kMaxPageMenus = 4096;       // menus and submenus
inline constexpr std::uint64_t kMaxPageMenuItems = 16384;  // every other kind
// Entries one native menu may have. An item in several menus, or a submenu
// shared by several, is built once for each place it shows, so a small graph
// can stand for a huge tree; this bounds the tree.
inline constexpr std::size_t kMaxMenuEntries = 4096;

class MenuNode final : public app::Resource {
 public:
  enum class Kind : std::uint8_t { kMenu, kSubmenu, kItem, kCheck, kIcon, kPredefined };
  MenuNode(Kind kind, std::string id, std::string native_id)
      : node_kind(kind), id(std::move(id)), native_id(std::move(native_id)) {}
  std::string_view kind() const override;

  bool holds_items() const { return node_kind == Kind::kMenu || node_kind == Kind::kSubmenu; }

  Kind node_kind;
  std::string id;         // the page's
  std::string native_id;  // the backend's; never one a page chose
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::shared_ptr<ImageResource> icon;
  std::string predefined;
  std::vector<std::shared_ptr<MenuNode>> items;
  QuotaShare share;  // of the pages' bound on this kind
};

// Walks of a menu graph that visit each node a bounded number of times, so
// a graph that shares items costs its size, not the size of its tree.
class MenuWalk {
 public:
  // True when `target` is `from` or inside it; `target` stays the same for
  // the life of the walk.
  bool holds(const MenuNode& from, const MenuNode& target);
  // Levels of items below `node`, counted up to kMaxMenuDepth + 1.
  std::size_t height(const MenuNode& node);
  // Entries of the native menu made of `menu`'s items, each shared item
  // counted in each place it shows; counted up to kMaxMenuEntries + 1.
  std::size_t entries(const MenuNode& menu);

 private:
  std::size_t height_within(const MenuNode& node, std::size_t limit);
  std::size_t entries_at(const MenuNode& node, std::size_t depth);

  std::unordered_set<const MenuNode*> not_holding_;
  std::unordered_map<const MenuNode*, std::pair<std::size_t, std::size_t>> heights_;  // limit, height
  std::map<std::pair<const MenuNode*, std::size_t>, std::size_t> entries_;
};

// The refusal of a menu over kMaxMenuEntries.
std::string too_many_entries();

std::optional<MenuNode::Kind> menu_kind_named(std::string_view name);
std::string_view menu_kind_name(MenuNode::Kind kind);
bool is_predefined_name(std::string_view name);
// "Ctrl+Shift+K": modifiers, then one key. An error says what is wrong.
std::optional<std::string> check_accelerator(std::string_view text);

// Something that shows a page-made menu and must rebuild it on a change.
class MenuUser {
 public:
  virtual ~MenuUser() = default;
  virtual void menu_changed(ApplicationHandle& app) = 0;
  // The page-made menu shown; null when none.
  virtual const MenuNode* shown_menu() const = 0;
};

class MenuServices : public std::enable_shared_from_this<MenuServices> {
 public:
  explicit MenuServices(std::shared_ptr<EventHub> events);

  std::string next_native_id();
  // A share of the pages' bound on nodes of `kind`.
  Result<QuotaShare, CommandError> take_share(MenuNode::Kind kind);
  void remember(const std::shared_ptr<MenuNode>& node);
  // Refuses a change to `changed` when it, or a menu now shown, would have
  // more than kMaxMenuEntries entries.
  std::optional<std::string> check_entries(const MenuNode& changed) const;
  // Raises the page event of a chosen page-made item; false for ids that
  // are not the pages'.
  bool on_selected(ApplicationHandle& app, std::string_view native_id);
  // The id a page gave the item that the backend knows as `native_id`.
  std::optional<std::string> own_id_of(std::string_view native_id) const;

  // Every place a page-made menu is shown gets a fresh native menu.
  void refresh(ApplicationHandle& app);
  void add_user(std::weak_ptr<MenuUser> user);

  Result<std::unique_ptr<backend::MenuPeer>, backend::BackendError> make_peer(const ApplicationHandle& app,
                                                                            const MenuNode& menu) const;

  // The window's bar; returns the menu it replaced.
  Result<std::shared_ptr<MenuNode>, backend::BackendError> set_window_menu(ApplicationHandle& app,
                                                                           backend::WindowId window,
                                                                           std::shared_ptr<MenuNode> menu);
  std::shared_ptr<MenuNode> app_menu;
  Result<void, backend::BackendError> popup(ApplicationHandle& app, backend::WindowId window, const MenuNode& menu,
                                            std::optional<backend::PhysicalPoint> at);

 private:
  struct Shown {
    std::shared_ptr<MenuNode> menu;
    std::unique_ptr<backend::MenuPeer> peer;
  };
  void release_on_clear(ApplicationHandle& app);

  std::shared_ptr<EventHub> events_;
  std::shared_ptr<PageQuota> menus_quota_;
  std::shared_ptr<PageQuota> items_quota_;
  std::uint64_t next_native_ = 1;
  std::map<std::string, std::weak_ptr<MenuNode>, std::less<>> by_native_id_;
  std::size_t live_after_prune_ = 0;
  std::map<backend::WindowId, Shown> window_menus_;
  std::map<backend::WindowId, Shown> popups_;
  std::vector<std::weak_ptr<MenuUser>> users_;
  bool release_registered_ = false;
};

}  // namespace trellis::plugins
