/*
 * Builds tray icons. Each builder gets a fresh id from a process-wide atomic counter.
 * build_tray_icon then checks the picture, asks the backend for a peer, and stores the peer, menu
 * and settings in a shared TrayRecord. The returned handle pairs that record with a weak pointer
 * to the application state, so it does not keep the application alive. Only after the peer exists
 * are the menu listener, the tray listener and the handle registered, each under its own lock, one
 * after another.
 */
#include "trellis/app/tray_icon.h"

#include <atomic>
#include <utility>

#include "trellis/app/app_state.h"

namespace trellis::app {
namespace {

// Atomic so threads never get the same id. fetch_add returns the value before the increment, so
// the ids run "1", "2", "3" and so on.
std::atomic<std::uint32_t> tray_id_counter{1};

}  // namespace

const std::string& TrayIconHandle::id() const { return record_->id; }

std::optional<ApplicationHandle> TrayIconHandle::application() const {
  if (auto state = app_.lock()) return ApplicationHandle(std::move(state));
  return std::nullopt;
}

std::string next_tray_id() { return std::to_string(tray_id_counter.fetch_add(1)); }

TrayIconBuilder new_tray_icon_builder() {
  TrayIconBuilder builder;
  builder.id = next_tray_id();
  return builder;
}

Result<TrayIconHandle, AppError> build_tray_icon(TrayIconBuilder builder, ApplicationHandle& app) {
  AppState& state = app.state();
  // With no backend left, the call returns an error before it creates or registers anything.
  if (!state.backend) return Err(AppError{AppError::Kind::kTrayIcon, builder.id, "the application has ended"});
  // The picture must make width x height pixels, 4 bytes each; otherwise the
  // icon goes without one.
  const RgbaImage* icon = nullptr;
  // Example: a 2 x 3 picture must carry 24 bytes. With 23 or 25 bytes, icon stays null and the
  // icon is built without a picture.
  if (builder.icon && builder.icon->pixels().size() % 4 == 0 &&
      builder.icon->pixels().size() == std::size_t{builder.icon->width()} * builder.icon->height() * 4) {
    icon = &*builder.icon;
  }
  backend::TraySpec blueprint{builder.id, icon, builder.tooltip, builder.title,
                         builder.menu ? builder.menu->record->peer.get() : nullptr};
  auto peer = state.backend->create_tray_icon(blueprint);
  // A failed creation returns here, before any listener or handle is registered, so nothing is
  // left half-registered.
  if (!peer) return Err(AppError{AppError::Kind::kTrayIcon, builder.id, peer.error().message});

  auto record = std::make_shared<TrayRecord>();
  record->id = builder.id;
  record->maker = TrayEventMaker(builder.id);
  record->peer = std::move(peer).value();
  record->menu = std::move(builder.menu);
  record->menu_on_left_click = builder.menu_on_left_click;
  // The picture is kept only when it was handed to the backend.
  if (icon) record->picture = std::move(builder.icon);
  record->tooltip = std::move(builder.tooltip);
  record->title = std::move(builder.title);
  TrayIconHandle handle(record, app.shared_state());

  if (builder.menu_listener) {
    std::lock_guard<std::mutex> hold(state.menu_listeners_lock);
    state.menu_listeners.push_back(std::move(builder.menu_listener));
  }
  if (builder.tray_listener) {
    std::lock_guard<std::mutex> hold(state.tray_listeners_lock);
    // insert_or_assign means a second icon built with the same id replaces the first icon's tray
    // listener. Menu listeners instead pile up in one list.
    state.tray_listeners.insert_or_assign(builder.id, std::move(builder.tray_listener));
  }
  {
    std::lock_guard<std::mutex> hold(state.trays_lock);
    state.trays.push_back(handle);
  }
  return handle;
}

}  // namespace trellis::app
