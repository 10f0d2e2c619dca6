#pragma once
// Page-made menus: the tree the core keeps (each node a resource), and the
// places a menu is in use (window bars, popups, page-made tray icons),
// which get a fresh native menu whenever any page-made menu changes.
// Loop thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trellis/app/application_handle.h"
#include "trellis/app/resource_table.h"
#include "trellis/backend/backend.h"
#include "trellis/plugins/event_hub.h"
#include "trellis/plugins/image_resource.h"

namespace trellis::plugins {

// Native menus show at most this many levels; deeper ones are cut there, and
// an item that is already this deep goes into no menu.
inline constexpr std::size_t kMaxMenuDepth = 16;

class MenuNode final : public app::Resource {
 public:
  enum class Kind : std::uint8_t { kMenu, kSubmenu, kItem, kCheck, kIcon, kPredefined };
  MenuNode(Kind kind, std::string id, std::string native_id)
      : node_kind(kind), id(std::move(id)), native_id(std::move(native_id)) {}
  std::string_view kind() const override;

  bool holds_items() const { return node_kind == Kind::kMenu || node_kind == Kind::kSubmenu; }
  // True when `node` is this one or inside it; a tree deeper than the
  // native menus show counts as holding everything (every walk is bounded).
  bool contains(const MenuNode* node, std::size_t depth = 0) const;
  // Levels of items below this node, counted up to `limit`.
  std::size_t height(std::size_t limit = kMaxMenuDepth + 1) const;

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
};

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
};

class MenuServices : public std::enable_shared_from_this<MenuServices> {
 public:
  explicit MenuServices(std::shared_ptr<EventHub> events) : events_(std::move(events)) {}

  std::string next_native_id();
  void remember(const std::shared_ptr<MenuNode>& node);
  // Raises the page event of a chosen page-made item; false for ids that
  // are not the pages'.
  bool on_selected(ApplicationHandle& app, std::string_view native_id);
  // The id a page gave the item that the backend knows as `native_id`.
  std::optional<std::string> own_id_of(std::string_view native_id) const;

  // Every place a page-made menu is shown gets a fresh native menu.
  void refresh(ApplicationHandle& app);
  void add_user(std::weak_ptr<MenuUser> user);

  Result<std::unique_ptr<backend::MenuPeer>, backend::BackendError> make_peer(app::AppState& state,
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
  std::uint64_t next_native_ = 1;
  std::map<std::string, std::weak_ptr<MenuNode>, std::less<>> by_native_id_;
  std::map<backend::WindowId, Shown> window_menus_;
  std::map<backend::WindowId, Shown> popups_;
  std::vector<std::weak_ptr<MenuUser>> users_;
  bool release_registered_ = false;
};

}  // namespace trellis::plugins
