#pragma once
// tray: page-made tray icons, on the application's tray list beside the
// shell's own. A page reaches only the icons pages made.

#include <memory>

#include "trellis/app/plugin.h"
#include "trellis/plugins/event_hub.h"
#include "trellis/plugins/menu_model.h"

namespace trellis::plugins {

std::unique_ptr<app::Plugin> make_tray_plugin(std::shared_ptr<MenuServices> menus, std::shared_ptr<EventHub> events);

}  // namespace trellis::plugins
