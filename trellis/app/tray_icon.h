#pragma once
// Tray icons: the builder, the handle, and the listeners an icon brings.
// Ids come from a process-wide counter that starts at 1.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "trellis/app/app_error.h"
#include "trellis/app/application_handle.h"
#include "trellis/app/loop_events.h"
#include "trellis/app/menus.h"
#include "trellis/app/rgba_image.h"
#include "trellis/base/result.h"

namespace trellis::app {

struct TrayRecord;

class TrayIconHandle {
 public:
  TrayIconHandle(std::shared_ptr<TrayRecord> record, std::weak_ptr<AppState> app)
      : record_(std::move(record)), app_(std::move(app)) {}
  const std::string& id() const;
  // The owning application; none once it is gone.
  std::optional<ApplicationHandle> application() const;
  const std::shared_ptr<TrayRecord>& record() const { return record_; }

 private:
  std::shared_ptr<TrayRecord> record_;
  std::weak_ptr<AppState> app_;
};

using MenuListener = std::function<void(ApplicationHandle&, const MenuSelection&)>;
using TrayListener = std::function<void(const TrayIconHandle&, TrayEvent)>;

struct TrayIconBuilder {
  std::string id;
  std::optional<Menu> menu;
  bool menu_on_left_click = true;
  MenuListener menu_listener;
  std::optional<RgbaImage> icon;
  TrayListener tray_listener;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
};

// The next id of the process-wide counter.
std::string next_tray_id();
// A builder with the next id and every other setting at its default.
TrayIconBuilder new_tray_icon_builder();

// Creates the icon, then registers the menu listener (global list), the tray
// listener (under the icon's id) and the icon (tray list), one lock at a
// time. A picture whose bytes do not make width x height pixels is dropped.
Result<TrayIconHandle, AppError> build_tray_icon(TrayIconBuilder builder, ApplicationHandle& app);

}  // namespace trellis::app
