#pragma once
// Menus across the backend interface: what the core asks for (the item
// blueprints) and what the backend gives back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellis::app {
class RgbaImage;
}

namespace trellis::backend {

struct MenuItemSpec {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;

  // Page-made menus: the kinds beyond an ordinary item. A submenu carries
  // its items; a predefined item names its native action (copy, quit, ...)
  // and reports no selection.
  enum class Kind : std::uint8_t { kItem, kCheck, kIcon, kSubmenu, kPredefined };
  Kind kind = Kind::kItem;
  bool checked = false;                  // kCheck
  const app::RgbaImage* icon = nullptr;  // kIcon; valid for the call
  std::string predefined{};              // kPredefined: "separator", "copy", ...
  std::vector<MenuItemSpec> items{};     // kSubmenu
};

struct MenuSpec {
  std::vector<MenuItemSpec> items;
};

// An accelerator's parts, the modifiers and then the key: "Ctrl+Shift+K"
// gives {"Ctrl", "Shift", "K"}; "Ctrl++" ends in the plus key.
std::vector<std::string_view> accelerator_parts(std::string_view accelerator);

// A menu the backend made from a MenuSpec. Opaque to the core, which hands
// it back to the backend that made it (a window's bar, a popup, a tray
// icon's menu); that backend casts it to its own type.
class MenuPeer {
 public:
  virtual ~MenuPeer() = default;
};

}  // namespace trellis::backend
