#pragma once
// The JSON forms of positions, sizes and monitors that every family shares:
// physical and logical values with the scale factor (docs/page-commands.md).

#include <nlohmann/json_fwd.hpp>

#include "trellis/backend/backend.h"

namespace trellis::plugins {

nlohmann::json position_json(std::int32_t x, std::int32_t y, double scale);
nlohmann::json size_json(std::uint32_t width, std::uint32_t height, double scale);
nlohmann::json monitor_json(const backend::MonitorInfo& monitor);

}  // namespace trellis::plugins
