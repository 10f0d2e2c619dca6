#pragma once
// The functions that GLib, GTK, WebKit and GDBus call back: no exception may
// cross their C frames. Each is handed to them as `guarded<function>`, which
// holds whatever it raises as a fatal error (reported where it is caught,
// unless it is a panic) and stops the loop; GtkBackend::run raises it again
// once the loop has returned, and until then no native event reaches the
// core.
//
//   g_signal_connect(window, "destroy", G_CALLBACK(guarded<&on_destroy>), peer);

namespace trellis::backend::gtk {

// For a catch (...) in a callback: holds the exception under way.
void hold_callback_failure() noexcept;

namespace detail {

template <auto callback>
struct Guarded;

template <class R, class... Args, R (*callback)(Args...)>
struct Guarded<callback> {
  // On a failure the toolkit gets R's zero: FALSE, G_SOURCE_REMOVE,
  // GDK_FILTER_CONTINUE, null. The loop is stopping by then.
  static R call(Args... args) noexcept {
    try {
      return callback(args...);
    } catch (...) {
      hold_callback_failure();
    }
    return R();
  }
};

}  // namespace detail

template <auto callback>
inline constexpr auto guarded = &detail::Guarded<callback>::call;

}  // namespace trellis::backend::gtk
