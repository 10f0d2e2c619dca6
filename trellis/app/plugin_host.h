#pragma once
// What a plug-in reaches of the running application beyond the public
// operations on windows, menus and tray icons. Every function takes the
// core's lock it needs and releases it before it returns: a plug-in never
// holds one, so it cannot break the core's lock order.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trellis/app/app_context.h"
#include "trellis/app/application_handle.h"
#include "trellis/app/menus.h"
#include "trellis/app/resource_table.h"
#include "trellis/app/rgba_image.h"
#include "trellis/app/tray_icon.h"
#include "trellis/backend/backend.h"
#include "trellis/base/result.h"

namespace trellis::app {

const AppContext& context_of(const ApplicationHandle& app);
// What pages were given; released at the exit clean-up.
ResourceTable& resources_of(const ApplicationHandle& app);
// The windowing system; none once the application has ended.
backend::Backend* backend_of(const ApplicationHandle& app);

// A window as it stood when asked. The peer keeps the window's record alive;
// it is null once the window is gone.
struct HostWindow {
  backend::WindowId id = 0;
  std::string label;
  std::shared_ptr<backend::WindowPeer> peer;
};
// In creation order.
std::vector<HostWindow> windows_of(const ApplicationHandle& app);
std::optional<HostWindow> window_of(const ApplicationHandle& app, backend::WindowId id);
// The first window of that label whose peer is there.
std::optional<HostWindow> live_window_labelled(const ApplicationHandle& app, std::string_view label);

// Appends to the global menu listeners.
void add_menu_listener(const ApplicationHandle& app, MenuListener listener);
// The own id of a page-made item from the id its backend menu reports: the
// menu plug-in gives page items ids of its own.
using PageMenuItemIds = std::function<std::optional<std::string>(std::string_view backend_id)>;
void set_page_menu_item_ids(const ApplicationHandle& app, PageMenuItemIds ids);

bool has_tray_icon(const ApplicationHandle& app, std::string_view id);
std::optional<TrayIconHandle> find_tray_icon(const ApplicationHandle& app, std::string_view id);
// What the icon was built with, for a page that takes it over; the picture
// moves out to the taker.
struct TrayIconSettings {
  std::optional<Menu> menu;
  std::optional<RgbaImage> picture;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
};
TrayIconSettings take_tray_icon_settings(const TrayIconHandle& tray);
// Shows `blueprint`; once the backend has applied it, `menu` is the icon's
// menu. An error leaves the icon as it was.
Result<void, backend::BackendError> update_tray_icon(const TrayIconHandle& tray, const backend::TraySpec& blueprint,
                                                     bool visible, std::optional<Menu> menu);
// False once the icon has left the tray.
bool tray_icon_in_tray(const TrayIconHandle& tray);
void set_tray_menu_on_left_click(const TrayIconHandle& tray, bool on_left_click);
// Off the tray list, its listener gone, out of the tray.
void remove_tray_icon(const TrayIconHandle& tray);

}  // namespace trellis::app
