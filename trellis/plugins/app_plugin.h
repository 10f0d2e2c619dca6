#pragma once
// app: the application's name and version, and trellis's own version.

#include <memory>
#include <string_view>

#include "trellis/app/plugin.h"

namespace trellis::plugins {

inline constexpr std::string_view kTrellisVersion = "0.1.0";

std::unique_ptr<app::Plugin> make_app_plugin();

}  // namespace trellis::plugins
