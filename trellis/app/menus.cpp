/*
 * Builds menu items as plain blueprints and menus through the backend, and keeps weak references
 * to the menus in the application's menu store.
 */
#include "trellis/app/menus.h"

#include <utility>

#include "trellis/app/app_state.h"

namespace trellis::app {

// This needs no backend. An item is only a blueprint until a menu copies it, so one item can be
// used in several menus.
Result<MenuItem, AppError> create_menu_item(ApplicationHandle&, std::string id, std::string text, bool enabled,
                                            std::optional<std::string> accelerator) {
  auto record = std::make_shared<MenuItemRecord>();
  record->blueprint = backend::MenuItemSpec{std::move(id), std::move(text), enabled, std::move(accelerator)};
  return MenuItem{std::move(record)};
}

Result<Menu, AppError> create_menu(ApplicationHandle& app, std::vector<MenuItem> items) {
  AppState& state = app.state();
  // Fails when the backend is gone, that is, once the application has ended.
  if (!state.backend) return Err(AppError{AppError::Kind::kMenu, "", "the application has ended"});
  backend::MenuSpec blueprint;
  for (const auto& item : items) blueprint.items.push_back(item.record->blueprint);
  auto peer = state.backend->create_menu(blueprint);
  if (!peer) return Err(AppError{AppError::Kind::kMenu, "", peer.error().message});
  auto record = std::make_shared<MenuRecord>();
  record->items = std::move(items);
  record->peer = std::move(peer).value();
  std::lock_guard<std::mutex> hold(state.menu_store_lock);
  // Expired entries are pruned on each creation, so the store only refers to menus that a handle
  // still owns.
  std::erase_if(state.menu_store, [](const auto& weak) { return weak.expired(); });
  state.menu_store.push_back(record);
  return Menu{std::move(record)};
}

}  // namespace trellis::app
