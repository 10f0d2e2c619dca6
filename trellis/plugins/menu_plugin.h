#pragma once
// menu: page-made menus, their items, popups and menu bars.

#include <memory>

#include "trellis/app/plugin.h"
#include "trellis/plugins/menu_model.h"

namespace trellis::plugins {

std::unique_ptr<app::Plugin> make_menu_plugin(std::shared_ptr<MenuServices> menus);

// The menu or submenu under `rid`.
Result<std::shared_ptr<MenuNode>, CommandError> menu_with_items(const ApplicationHandle& app, std::uint32_t rid);

}  // namespace trellis::plugins
