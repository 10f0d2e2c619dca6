#pragma once
// RGBA pictures as GdkPixbufs.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "trellis/app/rgba_image.h"
#include "trellis/backend/gtk/glib_holders.h"

namespace trellis::backend::gtk {

// A pixbuf with its own copy of the pixels; empty for an empty image.
GObjectRef<GdkPixbuf> pixbuf_from_rgba(const app::RgbaImage& image);

}  // namespace trellis::backend::gtk
