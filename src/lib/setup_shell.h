#pragma once
// The one-shot setup step: window "main" minimises on close, the shell
// plug-in is registered, and the tray icon stands with its quit menu.

#include "trellis/app/app_builder.h"

namespace quillmoor {

inline constexpr std::string_view kQuitItemText = "退出Quillmoor";

trellis::Result<void, trellis::app::SetupError> setup_shell(trellis::ApplicationHandle& app);

}  // namespace quillmoor
