/*
 * Gives plug-ins their reach into the application state: each function reaches AppState through
 * the handle, takes the one lock over the list it reads or changes (windows, menu listeners, trays
 * or tray listeners) and returns copies or handles, so no lock outlives the call. Window records
 * become HostWindow values whose peer pointer shares the record's ownership. The tray functions
 * act on the TrayRecord behind a handle. remove_tray_icon takes the icon off the tray list and
 * drops its listener before it clears the record's peer and menu.
 */
#include "trellis/app/plugin_host.h"

#include <mutex>
#include <utility>

#include "trellis/app/app_state.h"
#include "trellis/app/tray_leave_timer.h"

namespace trellis::app {
namespace {

// When the record has no peer, the result's pointer is null but it still keeps the record alive.
HostWindow host_window_of(const std::shared_ptr<WindowRecord>& record) {
  // The peer shares the record's ownership.
  return HostWindow{record->id, record->label, std::shared_ptr<backend::WindowPeer>(record, record->peer.get())};
}

}  // namespace

const AppContext& context_of(const ApplicationHandle& app) { return app.state().context; }

ResourceTable& resources_of(const ApplicationHandle& app) { return app.state().resources; }

backend::Backend* backend_of(const ApplicationHandle& app) { return app.state().backend; }

std::vector<HostWindow> windows_of(const ApplicationHandle& app) {
  AppState& state = app.state();
  std::vector<HostWindow> windows;
  // The copy is made under windows_lock, so the caller walks the vector after the lock is gone;
  // the order is that of state.windows.
  std::lock_guard<std::mutex> hold(state.windows_lock);
  windows.reserve(state.windows.size());
  for (const auto& record : state.windows) windows.push_back(host_window_of(record));
  return windows;
}

std::optional<HostWindow> window_of(const ApplicationHandle& app, backend::WindowId id) {
  auto record = app.state().window_by_id(id);
  if (!record) return std::nullopt;
  return host_window_of(record);
}

std::optional<HostWindow> live_window_labelled(const ApplicationHandle& app, std::string_view label) {
  AppState& state = app.state();
  std::lock_guard<std::mutex> hold(state.windows_lock);
  for (const auto& record : state.windows) {
    // A record whose peer was reset is skipped, so an earlier closed window with the same label
    // does not hide a later live one.
    if (record->label == label && record->peer) return host_window_of(record);
  }
  return std::nullopt;
}

void add_menu_listener(const ApplicationHandle& app, MenuListener listener) {
  AppState& state = app.state();
  std::lock_guard<std::mutex> hold(state.menu_listeners_lock);
  state.menu_listeners.push_back(std::move(listener));
}

void set_page_menu_item_ids(const ApplicationHandle& app, PageMenuItemIds ids) {
  AppState& state = app.state();
  std::lock_guard<std::mutex> hold(state.menu_listeners_lock);
  // Replaces any earlier translator, guarded by the same lock as the listener list.
  state.page_menu_item_id = std::move(ids);
}

bool has_tray_icon(const ApplicationHandle& app, std::string_view id) { return find_tray_icon(app, id).has_value(); }

std::optional<TrayIconHandle> find_tray_icon(const ApplicationHandle& app, std::string_view id) {
  AppState& state = app.state();
  std::lock_guard<std::mutex> hold(state.trays_lock);
  for (const auto& tray : state.trays) {
    // The first match wins; the handle is returned as a copy, so it stays usable once trays_lock
    // is released.
    if (tray.id() == id) return tray;
  }
  return std::nullopt;
}

TrayIconSettings take_tray_icon_settings(const TrayIconHandle& tray) {
  // Takes no lock: it works directly on the record behind the handle. The menu, tooltip and title
  // are copied, while the picture is moved out.
  TrayRecord& record = *tray.record();
  TrayIconSettings settings{record.menu, std::move(record.picture), record.tooltip, record.title};
  // A moved-from optional still holds a value, so the reset is what leaves the record with no
  // picture; a second take then returns none.
  record.picture.reset();
  return settings;
}

Result<void, backend::BackendError> update_tray_icon(const TrayIconHandle& tray, const backend::TraySpec& blueprint,
                                                     bool visible, std::optional<Menu> menu) {
  TrayRecord& record = *tray.record();
  // A record whose peer remove_tray_icon has reset refuses every update.
  if (!record.peer) return Err(backend::BackendError{"the tray icon is gone"});
  auto done = record.peer->update(blueprint, visible);
  // On a backend error the menu is left unreplaced, so it stays the one for what is shown.
  if (!done) return done;
  record.menu = std::move(menu);
  return {};
}

bool tray_icon_in_tray(const TrayIconHandle& tray) { return tray.record()->peer != nullptr; }

void set_tray_menu_on_left_click(const TrayIconHandle& tray, bool on_left_click) {
  tray.record()->menu_on_left_click = on_left_click;
}

void remove_tray_icon(const TrayIconHandle& tray) {
  const std::shared_ptr<TrayRecord>& record = tray.record();
  // Without a reachable application, only the record's peer and menu are cleared.
  if (auto app = tray.application()) {
    AppState& state = app->state();
    {
      std::lock_guard<std::mutex> hold(state.trays_lock);
      // Matches by record identity, not by id, so another record carrying the same id stays
      // listed.
      std::erase_if(state.trays, [&](const TrayIconHandle& listed) { return listed.record() == record; });
    }
    {
      std::lock_guard<std::mutex> hold(state.tray_listeners_lock);
      state.tray_listeners.erase(record->id);
    }
    stop_leave_timer(state, *record);
  }
  // Once the peer is reset, tray_icon_in_tray returns false and update_tray_icon refuses.
  record->peer.reset();
  record->menu.reset();
}

}  // namespace trellis::app
