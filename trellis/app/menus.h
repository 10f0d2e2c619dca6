#pragma once
// Menus and their items. Handles are shared: a tray icon keeps its menu, a
// menu its items.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trellis/app/app_error.h"
#include "trellis/app/application_handle.h"
#include "trellis/backend/backend.h"
#include "trellis/base/result.h"

namespace trellis::app {

struct MenuItemRecord {
  backend::MenuItemSpec blueprint;
};
struct MenuItem {
  std::shared_ptr<MenuItemRecord> record;
};

struct MenuRecord {
  std::vector<MenuItem> items;
  std::unique_ptr<backend::MenuPeer> peer;
};
struct Menu {
  std::shared_ptr<MenuRecord> record;
};

Result<MenuItem, AppError> create_menu_item(ApplicationHandle& app, std::string id, std::string text, bool enabled,
                                            std::optional<std::string> accelerator);
// Made by the backend at once; kept in the application's menu store.
Result<Menu, AppError> create_menu(ApplicationHandle& app, std::vector<MenuItem> items);

}  // namespace trellis::app
