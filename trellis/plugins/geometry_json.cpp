/*
 * Builds the JSON objects for positions, sizes and monitors, each carrying the physical values,
 * the logical values divided by the scale factor, and the factor itself. monitor_json composes the
 * other two for the monitor's full rect and its work area, all with one factor.
 */
#include "trellis/plugins/geometry_json.h"

#include <nlohmann/json.hpp>

namespace trellis::plugins {
namespace {

// A backend that reports no usable factor counts as unscaled.
double usable(double scale) { return scale > 0 ? scale : 1.0; }

}  // namespace

nlohmann::json position_json(std::int32_t x, std::int32_t y, double scale) {
  // With scale 2, x = 300 gives logical 150.0; a reported factor of 0 or less becomes 1, so the
  // logical values equal the physical ones.
  scale = usable(scale);
  return {{"physical", {{"x", x}, {"y", y}}}, {"logical", {{"x", x / scale}, {"y", y / scale}}}, {"scale_factor", scale}};
}

nlohmann::json size_json(std::uint32_t width, std::uint32_t height, double scale) {
  scale = usable(scale);
  return {{"physical", {{"width", width}, {"height", height}}},
          {"logical", {{"width", width / scale}, {"height", height / scale}}},
          {"scale_factor", scale}};
}

nlohmann::json monitor_json(const backend::MonitorInfo& monitor) {
  const double scale = usable(monitor.scale_factor);
  nlohmann::json name = monitor.name ? nlohmann::json(*monitor.name) : nlohmann::json(nullptr);
  return {{"name", name},
          {"position", position_json(monitor.rect.x, monitor.rect.y, scale)},
          {"size", size_json(monitor.rect.width, monitor.rect.height, scale)},
          {"scale_factor", scale},
          {"work_area",
           {{"position", position_json(monitor.work_area.x, monitor.work_area.y, scale)},
            {"size", size_json(monitor.work_area.width, monitor.work_area.height, scale)}}}};
}

}  // namespace trellis::plugins
