#pragma once
// What a tray icon's raw input makes: the event posted to the loop, the menu
// opened, and the leave timer that notices the pointer has left the icon.
// Loop thread only.

#include <memory>

#include "trellis/app/tray_event_maker.h"

namespace trellis::app {

struct AppState;
struct TrayRecord;

// Carries out what the icon's event maker decided.
void apply_tray_outcome(const std::shared_ptr<AppState>& state, const std::shared_ptr<TrayRecord>& tray,
                        TrayEventMaker::Outcome outcome);
void stop_leave_timer(AppState& state, TrayRecord& tray);

}  // namespace trellis::app
