// ICO files decoded by GdkPixbuf's loader.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "trellis/backend/gtk/c_entry.h"
#include "trellis/backend/gtk/glib_holders.h"
#include "trellis/backend/ico_decoder.h"

namespace trellis::backend {
namespace {

using gtk::adopt_ref;
using gtk::GErrorHolder;
using gtk::guarded;

// Shared with the size-prepared handler through its data pointer; the handler sets too_large.
struct SizeCheck {
  std::uint64_t max_pixels;
  bool too_large = false;
};

void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* check = static_cast<SizeCheck*>(data);
  // Multiplies in 64 bits, so sizes as large as 65535 by 65535 cannot overflow.
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > check->max_pixels) {
    check->too_large = true;
    // Decode into one pixel instead of the whole picture.
    gdk_pixbuf_loader_set_size(loader, 1, 1);
  }
}

}  // namespace

Result<DecodedPicture, BackendError> decode_ico(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels) {
  GErrorHolder error;
  auto loader = adopt_ref(gdk_pixbuf_loader_new_with_type("ico", error.out()));
  if (!loader) return Err(BackendError{"ICO pictures are not supported here: " + error.message()});
  SizeCheck check{max_pixels};
  // guarded keeps a throw in the handler from crossing the loader's C frames.
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(guarded<&on_size_prepared>), &check);
  bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), error.out());
  // Close in any case: a loader left open complains when it is finalised.
  GErrorHolder close_error;
  bool closed = gdk_pixbuf_loader_close(loader.get(), close_error.out());
  // Disconnected before return, so no later signal on the loader reaches `check`.
  g_signal_handlers_disconnect_by_data(loader.get(), &check);
  // Checked first, because the shrunken 1x1 decode can still succeed.
  if (check.too_large) return Err(BackendError{"the picture is over 64 megapixels"});
  if (!written) return Err(BackendError{"malformed ICO: " + error.message()});
  if (!closed) return Err(BackendError{"malformed ICO: " + close_error.message()});
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (decoded == nullptr) return Err(BackendError{"malformed ICO: no picture"});
  // Adds an alpha channel when the source lacks one, so the copy below can assume 4 bytes per
  // pixel once validated.
  auto rgba = adopt_ref(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8 || gdk_pixbuf_get_n_channels(rgba.get()) != 4) {
    return Err(BackendError{"malformed ICO: an unusual pixel format"});
  }
  DecodedPicture picture;
  picture.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba.get()));
  picture.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba.get()));
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guint8* rows = gdk_pixbuf_read_pixels(rgba.get());
  picture.pixels.resize(std::size_t{picture.width} * picture.height * 4);
  // Pixbuf rows may be padded to the rowstride. Each row's width*4 bytes are copied into a packed
  // buffer; at width 3 that is 12 bytes per row, whatever the stride.
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    std::memcpy(picture.pixels.data() + std::size_t{y} * picture.width * 4, rows + std::size_t(y) * stride,
                std::size_t{picture.width} * 4);
  }
  return picture;
}

}  // namespace trellis::backend
