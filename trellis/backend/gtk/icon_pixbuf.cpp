/*
 * Turns an RGBA image into a GdkPixbuf with alpha and 8-bit samples, its pixels first copied into
 * GBytes.
 */
#include "trellis/backend/gtk/icon_pixbuf.h"

namespace trellis::backend::gtk {

GObjectRef<GdkPixbuf> pixbuf_from_rgba(const app::RgbaImage& image) {
  const auto pixels = image.pixels();
  // A 2×3 image must hold exactly 24 bytes. A zero size or any other byte count returns an empty
  // reference.
  if (image.width() == 0 || image.height() == 0 ||
      pixels.size() != std::size_t{image.width()} * image.height() * 4) {
    return {};
  }
  GBytesRef bytes(g_bytes_new(pixels.data(), pixels.size()));
  return adopt_ref(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                             static_cast<int>(image.width()), static_cast<int>(image.height()),
                                             static_cast<int>(image.width() * 4)));
}

}  // namespace trellis::backend::gtk
