#pragma once
// The tray icon's two listeners: its menu's quit item ends the program; a
// release of the left button over the icon shows window "main" and gives it
// the focus. Everything else is written to standard output.

#include "trellis/app/application_handle.h"
#include "trellis/app/loop_events.h"
#include "trellis/app/tray_icon.h"

namespace quillmoor {

inline constexpr std::string_view kQuitItemId = "quit";
inline constexpr std::string_view kQuitLine = "quit menu item was clicked";

void handle_tray_menu(trellis::ApplicationHandle& app, const trellis::app::MenuSelection& selection);
void handle_tray_icon(const trellis::app::TrayIconHandle& tray, trellis::app::TrayEvent event);

}  // namespace quillmoor
