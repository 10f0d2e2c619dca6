#pragma once
// One window's settings, as a window definition states them: what the window
// loads, its sizes and its flags. The defaults are those of a definition that
// leaves the key out (window_config_reader.h reads definitions).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "trellis/url/url.h"

namespace trellis::app {

// The title of a window whose definition names none.
inline constexpr std::string_view kDefaultWindowTitle = "Trellis App";

// What a window's web view loads.
struct ExternalUrl {  // an http or https address, loaded as it is
  url::Url address;
  friend bool operator==(const ExternalUrl&, const ExternalUrl&) = default;
};
struct AppPath {  // a path within the application's own assets
  std::filesystem::path path;
  friend bool operator==(const AppPath&, const AppPath&) = default;
};
struct CustomProtocolUrl {  // a URL of any other scheme
  url::Url address;
  friend bool operator==(const CustomProtocolUrl&, const CustomProtocolUrl&) = default;
};
using WebviewUrl = std::variant<ExternalUrl, AppPath, CustomProtocolUrl>;

enum class Theme : std::uint8_t { kLight, kDark };

enum class TitleBarStyle : std::uint8_t { kVisible = 0, kTransparent = 1, kOverlay = 2 };

// Effects the window system draws behind a transparent window.
struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<std::array<std::uint8_t, 4>> color;  // red, green, blue, alpha
  friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

// The members follow the definition's keys in their order; the key of each
// is its name in camel case (`min_width` is "minWidth").
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  WebviewUrl url = AppPath{"index.html"};
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800.0;
  double height = 600.0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = std::string(kDefaultWindowTitle);
  bool fullscreen = false;
  bool focus = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::kVisible;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<url::Url> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;

  friend bool operator==(const WindowConfig&, const WindowConfig&) = default;
};

}  // namespace trellis::app
