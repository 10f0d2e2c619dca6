#pragma once
// GDK works in logical pixels; the core wants physical ones.

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>

#include "trellis/backend/backend.h"

namespace trellis::backend::gtk {

inline PhysicalRect physical(const GdkRectangle& rect, int scale) {
  return {rect.x * scale, rect.y * scale, static_cast<std::uint32_t>(std::max(rect.width, 0) * scale),
          static_cast<std::uint32_t>(std::max(rect.height, 0) * scale)};
}

}  // namespace trellis::backend::gtk
