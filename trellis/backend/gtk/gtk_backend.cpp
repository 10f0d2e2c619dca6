/*
 * Runs the GLib main loop for the core and creates the GTK peers: windows, menus and tray icons.
 * An eventfd registered as a GLib source lets wake() rouse the loop from any thread, and each
 * readable turn drains the counter and calls the host's on_wake. run() publishes the host and a
 * file-level pointer to the running backend, raises on_ready on the first run only, and spins the
 * loop until stop(). A failed callback is kept in a file-level slot, which stops the loop, hides
 * the host from later callbacks, and is rethrown when run() returns or next starts. Timers map
 * their ids to GLib source ids so that cancel_timer and the destructor can remove them.
 */
#include "trellis/backend/gtk/gtk_backend.h"

#include <glib-unix.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

#include "trellis/backend/gtk/c_entry.h"
#include "trellis/backend/gtk/gtk_menu.h"
#include "trellis/backend/gtk/gtk_window.h"
#include "trellis/backend/gtk/physical_pixels.h"
#include "trellis/backend/gtk/tray_hosts.h"
#include "trellis/backend/gtk/tray_icon.h"
#include "trellis/backend/gtk/web_context.h"
#include "trellis/base/panic.h"

namespace trellis::backend {

// Opens the GTK backend and hands it out as the generic Backend; a display or eventfd failure
// comes back as the error unchanged.
Result<std::unique_ptr<Backend>, BackendError> make_backend() {
  auto backend = gtk::GtkBackend::open();
  if (!backend) return Err(std::move(backend).error());
  return std::unique_ptr<Backend>(std::move(backend).value());
}

}  // namespace trellis::backend

namespace trellis::backend::gtk {
namespace {

// The main thread's: every callback runs there.
std::optional<Panic> held_callback_failure;
// Set only for the span of run(), so that a failed callback can stop the loop that is running; it
// is null between runs.
GtkBackend* running_backend = nullptr;

// Heap box for a tick function, so that GLib can carry it as a plain pointer; GLib owns it from
// g_timeout_add_full until delete_timer runs.
struct Timer {
  std::function<void()> tick;
};

gboolean on_timer(gpointer data) {
  static_cast<Timer*>(data)->tick();
  // Timers repeat: the source lives until cancel_timer or the destructor removes it.
  return G_SOURCE_CONTINUE;
}

// GLib's destroy notify for a timer source. Adopting the pointer into a temporary unique_ptr
// deletes the Timer and its tick when the source is removed.
void delete_timer(gpointer data) { std::unique_ptr<Timer>(static_cast<Timer*>(data)); }

// The slot is cleared before resuming, so the failure is raised once and a later run starts clean.
void raise_held_callback_failure() {
  if (!held_callback_failure) return;
  Panic failure = std::move(*held_callback_failure);
  held_callback_failure.reset();
  resume_panic(std::move(failure));
}

gboolean on_wake_fd(gint fd, GIOCondition, gpointer self) {
  // The value is read only to reset the counter: eventfd returns the sum of all writes, so any
  // number of wakes collapse into one on_wake.
  std::uint64_t count = 0;
  // Draining first: a wake that comes during on_wake makes a new turn.
  while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
  // host() is null outside run and after a held failure, so a wake at such a time is drained and
  // dropped.
  if (BackendHost* host = static_cast<GtkBackend*>(self)->host()) host->on_wake();
  return G_SOURCE_CONTINUE;
}

}  // namespace

// gtk_init_check with null arguments skips command-line parsing, and it fails instead of exiting
// when no display opens. The eventfd is nonblocking so that draining never stalls the loop, and
// close-on-exec keeps it out of child processes.
Result<std::unique_ptr<GtkBackend>, BackendError> GtkBackend::open() {
  if (!gtk_init_check(nullptr, nullptr)) {
    return Err(BackendError{"cannot open the display (is DISPLAY set to a running X server?)"});
  }
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return Err(BackendError{std::string("eventfd: ") + std::strerror(errno)});
  return std::make_unique<GtkBackend>(fd);
}

// Turns the exception being handled into a Panic and keeps only the first of several failures. It
// stops the running loop so that run() can rethrow the failure; between runs it is only held.
void hold_callback_failure() noexcept {
  Panic failure = panic_from_current_exception("a callback from GTK");
  if (!held_callback_failure) held_callback_failure.emplace(std::move(failure));
  if (running_backend != nullptr) running_backend->stop();
}

GtkBackend::GtkBackend(int wake_fd) : wake_fd_(wake_fd) {
  // The source holds a raw this, so the destructor removes it before the fd and the object go.
  wake_source_ = g_unix_fd_add(wake_fd_, G_IO_IN, guarded<&on_wake_fd>, this);
}

GtkBackend::~GtkBackend() {
  // Tray watchers go first, then every timer source (each removal frees its Timer through
  // delete_timer), then the wake source, before its fd is closed.
  tray_hosts_.reset();
  for (const auto& [id, source] : timers_) g_source_remove(source);
  g_source_remove(wake_source_);
  close(wake_fd_);
}

void GtkBackend::run(BackendHost& host) {
  // A callback that failed outside the loop (while windows were destroyed,
  // say) fails the next run at once.
  raise_held_callback_failure();
  // The host and running_backend are published before on_ready, so callbacks fired from on_ready
  // already reach the host.
  host_ = &host;
  running_backend = this;
  // Cleared on each run, so a stop left over from an earlier run does not end this one at once.
  stop_requested_ = false;
  loop_ = g_main_loop_new(nullptr, FALSE);
  if (!ready_raised_) {
    ready_raised_ = true;
    host.on_ready();
  }
  // g_main_loop_run marks the loop as running afresh, so a quit made during on_ready would be
  // lost; stop_requested_ catches that case and skips the loop.
  if (!stop_requested_) g_main_loop_run(loop_);
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  host_ = nullptr;
  running_backend = nullptr;
  // A failure held during the loop leaves here as the panic, after the loop state has been torn
  // down.
  raise_held_callback_failure();
}

// Once a failure is held, every callback sees no host until run rethrows it.
BackendHost* GtkBackend::host() const { return held_callback_failure ? nullptr : host_; }

// Outside run only the flag is set, and the next run clears it.
void GtkBackend::stop() {
  stop_requested_ = true;
  if (loop_ != nullptr) g_main_loop_quit(loop_);
}

void GtkBackend::wake() noexcept {
  const std::uint64_t one = 1;
  // Only write(2): safe in a signal handler. A full counter already wakes.
  while (write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// A round trip: the server has handled every request once it answers.
void GtkBackend::flush() {
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
}

// Ids start at 1 and only grow, so a later timer never reuses a cancelled id.
TimerId GtkBackend::start_timer(std::chrono::milliseconds period, std::function<void()> tick) {
  const TimerId id = next_timer_++;
  auto timer = std::make_unique<Timer>(Timer{std::move(tick)});
  // A negative period is clamped to zero; a 0 ms timeout is due at every iteration of the loop.
  const auto interval = static_cast<guint>(period.count() < 0 ? 0 : period.count());
  // GLib takes the released Timer, and delete_timer frees it when the source is removed, whether
  // by cancel_timer or by the destructor.
  timers_[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, interval, guarded<&on_timer>, timer.release(), &delete_timer);
  return id;
}

// Unknown and already-cancelled ids are ignored.
void GtkBackend::cancel_timer(TimerId timer) {
  const auto found = timers_.find(timer);
  if (found == timers_.end()) return;
  g_source_remove(found->second);
  timers_.erase(found);
}

// Reads the pointer through the default seat. GDK gives logical coordinates, which are multiplied
// by the root window's scale: (400, 300) at scale 2 becomes (800, 600).
std::optional<PhysicalPoint> GtkBackend::cursor_position() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::nullopt;
  GdkScreen* screen = nullptr;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, &screen, &x, &y);
  if (screen == nullptr) return std::nullopt;
  const int scale = gdk_window_get_scale_factor(gdk_screen_get_root_window(screen));
  return PhysicalPoint{static_cast<double>(x) * scale, static_cast<double>(y) * scale};
}

// Makes the shared web context once, with the first caller's app identifier; later calls return it
// whatever identifier they pass. A failure leaves it unset, so the next window tries again.
Result<WebKitWebContext*, BackendError> GtkBackend::web_context_for(const std::string& app_identifier) {
  if (!web_context_) {
    auto context = make_web_context(*this, app_identifier);
    if (!context) return Err(std::move(context).error());
    web_context_ = std::move(context).value();
  }
  return web_context_.get();
}

Result<std::unique_ptr<WindowPeer>, BackendError> GtkBackend::create_window(const WindowSpec& blueprint) {
  auto context = web_context_for(blueprint.app_identifier);
  if (!context) return Err(std::move(context).error());
  auto window = GtkWindowPeer::create(*this, context.value(), blueprint);
  if (!window) return Err(std::move(window).error());
  return std::unique_ptr<WindowPeer>(std::move(window).value());
}

Result<std::unique_ptr<MenuPeer>, BackendError> GtkBackend::create_menu(const MenuSpec& blueprint) {
  // Never fails; the Result only matches the Backend interface.
  return std::unique_ptr<MenuPeer>(std::make_unique<GtkMenuPeer>(*this, blueprint));
}

// Created lazily; the destructor resets it before anything else.
TrayHosts& GtkBackend::tray_hosts() {
  if (!tray_hosts_) tray_hosts_ = std::make_unique<TrayHosts>();
  return *tray_hosts_;
}

Result<std::unique_ptr<TrayPeer>, BackendError> GtkBackend::create_tray_icon(const TraySpec& blueprint) {
  // Watching from the first icon on: a tray that comes later is news to it.
  tray_hosts();
  std::string reasons;
  // XEmbed is tried first. Each refusal's message is kept, so the final error or warning can list
  // why every tray said no.
  const bool xembed = xembed_tray_present();
  if (xembed) {
    auto icon = make_xembed_tray_icon(*this, blueprint);
    if (icon) {
      tray_shown_ = true;
      return std::move(icon).value();
    }
    reasons = icon.error().message + "; ";
  }
  const bool status_notifier = status_notifier_host_present();
  if (status_notifier) {
    auto icon = make_status_notifier_icon(*this, blueprint);
    if (icon) {
      tray_shown_ = true;
      return std::move(icon).value();
    }
    reasons += icon.error().message + "; ";
  }
  // Once an icon is shown, a tray that refuses a later one refuses the
  // caller. Without any tray the icon waits for one.
  if (tray_shown_ && (xembed || status_notifier)) {
    return Err(BackendError{"the tray refused the icon (" + reasons + ")"});
  }
  std::cerr << "trellis: no system tray (" << reasons
            << "neither an XEmbed tray nor a StatusNotifierItem host): starting without a tray icon" << std::endl;
  // Before any icon has been shown, a missing or refusing tray is no error: the icon is made
  // waiting and the reasons go to stderr.
  return make_waiting_tray_icon(*this, blueprint);
}

// Asked afresh each time: trays come and go with their panels.
bool GtkBackend::has_tray() const { return xembed_tray_present() || status_notifier_host_present(); }

// Each monitor's geometry and work area come in logical pixels and are scaled by that monitor's
// own factor; a monitor with no model name keeps the default name.
Result<std::vector<MonitorInfo>, BackendError> GtkBackend::monitors() const {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return Err(BackendError{"no display"});
  std::vector<MonitorInfo> monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry{};
    GdkRectangle work{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    MonitorInfo info;
    if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
    info.rect = physical(geometry, scale);
    info.work_area = physical(work, scale);
    info.scale_factor = scale;
    info.primary = gdk_monitor_is_primary(monitor);
    monitors.push_back(std::move(info));
  }
  return monitors;
}

}  // namespace trellis::backend::gtk
