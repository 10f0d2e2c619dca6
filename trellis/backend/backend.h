#pragma once
// What trellis's core needs from a windowing system, and what a windowing
// system tells the core. The core (trellis/app) holds every rule that does
// not need a real window; a backend only creates, shows and reads native
// things and reports raw input. Two backends implement this, chosen at link
// time: headless/ (in memory, for tests) and gtk/ (GTK 3, WebKitGTK 4.1, the
// X11 system tray).
//
// Threads: every call in either direction happens on the loop thread (the
// main thread), except Backend::wake, which any thread and a signal handler
// may call.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "trellis/backend/backend_menus.h"
#include "trellis/base/result.h"

namespace trellis::app {
class RgbaImage;
struct WindowConfig;
enum class Theme : std::uint8_t;  // window_config.h
}  // namespace trellis::app

namespace trellis::assets {
struct AssetResponse;
}

namespace trellis::backend {

// --- Geometry, in physical pixels ------------------------------------------

struct PhysicalPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const PhysicalPoint&, const PhysicalPoint&) = default;
};

// X11 keeps window positions in 16 signed bits, so no screen point lies
// outside this range; points from outside are refused before they become
// the toolkit's ints.
inline constexpr double kMinScreenCoordinate = -32768;
inline constexpr double kMaxScreenCoordinate = 32767;
inline bool in_screen_range(const PhysicalPoint& point) {
  return point.x >= kMinScreenCoordinate && point.x <= kMaxScreenCoordinate && point.y >= kMinScreenCoordinate &&
         point.y <= kMaxScreenCoordinate;
}

struct PhysicalRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

// A failure of the windowing system, in its own words.
struct BackendError {
  std::string message;
  friend bool operator==(const BackendError&, const BackendError&) = default;
};
std::string debug_form(const BackendError& error);

// --- What the backend reports to the core ----------------------------------

enum class MouseButton : std::uint8_t { kLeft, kRight, kMiddle };

// One raw mouse input over a tray icon. The backend reads the pointer and
// the icon's rectangle when the input arrives; either is absent when that
// read failed, and the core then makes no event of the input. Turning raw
// input into tray events (enter, move, leave, clicks) is the core's job.
struct TrayInput {
  enum class Kind : std::uint8_t { kButtonDown, kButtonUp, kDoubleClick, kMotion };
  Kind kind = Kind::kMotion;
  MouseButton button = MouseButton::kLeft;  // for the button kinds
  std::optional<PhysicalPoint> pointer;
  std::optional<PhysicalRect> icon_rect;
};

// What changed about a window, as the windowing system reported it.
struct WindowResized {
  PhysicalSize size;  // the client area
  friend bool operator==(const WindowResized&, const WindowResized&) = default;
};
struct WindowMoved {
  PhysicalPosition position;  // the top-left corner with the decorations
  friend bool operator==(const WindowMoved&, const WindowMoved&) = default;
};
struct WindowFocusChanged {
  bool focused = false;
  friend bool operator==(const WindowFocusChanged&, const WindowFocusChanged&) = default;
};
struct WindowScaleFactorChanged {
  double scale_factor = 1;
  PhysicalSize size;  // the client area at the new scale
  friend bool operator==(const WindowScaleFactorChanged&, const WindowScaleFactorChanged&) = default;
};
struct WindowThemeChanged {
  app::Theme theme{};
  friend bool operator==(const WindowThemeChanged&, const WindowThemeChanged&) = default;
};
using WindowChange =
    std::variant<WindowResized, WindowMoved, WindowFocusChanged, WindowScaleFactorChanged, WindowThemeChanged>;

// How a page's call reached the backend: a request to the bridge's own
// protocol, or a message posted by the page's script.
enum class Transport : std::uint8_t { kRequest, kPostedMessage };

// A page's command call as the bridge read it (trellis/app/bridge_protocol.h
// says how each transport carries it). The core checks the key and the
// access; the backend only reads.
struct PageCallMessage {
  std::string command;  // exactly as the page sent it
  // JSON text, already checked to parse, or the raw bytes of a byte body.
  struct Json {
    std::string text;
  };
  struct Raw {
    std::vector<std::uint8_t> bytes;
  };
  std::variant<Json, Raw> arguments = Json{"{}"};
  std::uint32_t callback_id = 0;
  std::uint32_t error_id = 0;
  std::string invoke_key;
  std::string window_label;
  std::string webview_label;
  // The caller's address: the URL of the frame that posted the message, or
  // for a request its Origin header as a URL with the path "/".
  std::string caller_url;
  Transport transport = Transport::kPostedMessage;
};

// The answer to one page call: JSON text for a success, the JSON form of
// the error value for an error.
struct CommandReply {
  bool ok = true;
  std::string json;
  friend bool operator==(const CommandReply&, const CommandReply&) = default;
};

// The backend's end of one call: delivers the answer to the calling page by
// the call's own transport. The core calls `deliver` at most once; a sink
// released without a reply is a call the core refused to answer (a wrong
// invoke key), which the backend ends without an answer of its own.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void deliver(const CommandReply& reply) = 0;
};

using WindowId = std::uint64_t;

// The core's entry points, implemented by the application.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  // Once, before the loop first waits.
  virtual void on_ready() = 0;
  // After one or more Backend::wake calls: drain the posted messages.
  virtual void on_wake() = 0;
  // The user or the system asked to close the window. True keeps it open;
  // false lets the backend close and destroy it.
  virtual bool on_close_requested(WindowId window) = 0;
  // The window is gone, by whatever means.
  virtual void on_window_destroyed(WindowId window) = 0;
  // The window's size, position, focus, scale or theme as the system now
  // reports it. Systems repeat themselves (GTK sends the same configure
  // event again and again): the core passes on only what changed.
  virtual void on_window_changed(WindowId window, const WindowChange& change) = 0;
  // An ordinary menu item was chosen (predefined items report nothing).
  virtual void on_menu_item_selected(std::string_view item_id) = 0;
  virtual void on_tray_input(std::string_view tray_id, const TrayInput& input) = 0;
  virtual void on_page_call(PageCallMessage call, std::unique_ptr<ReplySink> reply) = 0;
  // The window's web view committed a new page (its first, a reload or a
  // navigation): whatever the old page registered with the core goes.
  virtual void on_page_loaded(WindowId window) { (void)window; }
  // A request for one of the application's own files (asset protocol).
  virtual assets::AssetResponse on_asset_request(std::string_view request_path) = 0;
};

// --- What the core asks of the backend -------------------------------------

struct WindowSpec {
  WindowId id = 0;
  const app::WindowConfig* config = nullptr;  // valid for the call
  std::string webview_label;
  // The application's identifier: names the web engine's profile folder.
  std::string app_identifier;
  std::string start_url;  // what the web view loads first
  const app::RgbaImage* icon = nullptr;  // valid for the call; may be null
  // Scripts run in every page's top frame before its own, in this order.
  std::vector<std::string> init_scripts;
};

// What a window reports of itself, read at once.
struct WindowFacts {
  std::string title;
  PhysicalRect inner;    // the client area, on the screen
  PhysicalRect outer;    // with the decorations
  PhysicalRect webview;  // the web view, relative to the client area
  double scale_factor = 1;
  bool dark_theme = false;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool enabled = true;
};

// One monitor, in physical pixels of the whole screen.
struct MonitorInfo {
  std::optional<std::string> name;
  PhysicalRect rect;
  PhysicalRect work_area;
  double scale_factor = 1;
  bool primary = false;
  friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

inline BackendError not_supported(std::string_view what) {
  return BackendError{std::string(what) + " is not supported by this backend"};
}

class WindowPeer {
 public:
  virtual ~WindowPeer() = default;  // destroys the native window
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void minimise() = 0;
  // Raises the window and gives it the focus (the caller has checked that it
  // is visible, not minimised and not already focused).
  virtual void focus() = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_minimised() const = 0;
  virtual bool is_focused() const = 0;
  // Runs a script in the web view's top frame (answers to posted messages).
  virtual void evaluate_script(std::string_view script) = 0;

  // For the page commands. Each default answers "not supported".
  virtual Result<WindowFacts, BackendError> facts() const { return Err(not_supported("reading a window")); }
  virtual Result<void, BackendError> toggle_maximize() { return Err(not_supported("maximising")); }
  virtual Result<void, BackendError> toggle_devtools() { return Err(not_supported("the inspector")); }
  // The window's menu bar; null removes it. The core keeps the menu alive
  // while the window has it.
  virtual Result<void, BackendError> set_menu(MenuPeer* menu) {
    (void)menu;
    return Err(not_supported("a window menu"));
  }
  // Opens `menu` at a physical point of the client area, or at the pointer.
  virtual Result<void, BackendError> popup(MenuPeer& menu, std::optional<PhysicalPoint> at) {
    (void)menu, (void)at;
    return Err(not_supported("a popup menu"));
  }
};

struct TraySpec {
  std::string id;
  const app::RgbaImage* icon = nullptr;  // valid for the call; null: no picture
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  MenuPeer* menu = nullptr;  // the core keeps it alive while the icon has it
};

class TrayPeer {
 public:
  virtual ~TrayPeer() = default;  // removes the icon from the tray
  virtual std::optional<PhysicalRect> icon_rect() const = 0;
  // Opens the icon's menu at the pointer.
  virtual void popup_menu(PhysicalPoint at) = 0;
  // Applies every setting of `blueprint` (its id stays) and the visibility.
  virtual Result<void, BackendError> update(const TraySpec& blueprint, bool visible) {
    (void)blueprint, (void)visible;
    return Err(not_supported("changing a tray icon"));
  }
};

using TimerId = std::uint64_t;

class Backend {
 public:
  virtual ~Backend() = default;

  // Runs the loop on the calling thread until `stop`: calls host.on_ready()
  // before it first waits, then dispatches native events and wake-ups. It
  // sleeps while nothing is pending; it never polls.
  virtual void run(BackendHost& host) = 0;
  // Ends `run` once the callback under way has returned.
  virtual void stop() = 0;
  // Any thread, async-signal-safe: host.on_wake() soon, on the loop thread.
  virtual void wake() noexcept = 0;
  // Hands what was asked of the windowing system to it and waits until it
  // has taken it: the exit clean-up's last step, since requests still
  // buffered when the process ends are lost.
  virtual void flush() {}

  // A periodic timer on the loop; `tick` runs on the loop thread.
  virtual TimerId start_timer(std::chrono::milliseconds period, std::function<void()> tick) = 0;
  virtual void cancel_timer(TimerId timer) = 0;
  // The pointer's position on the screen, when it can be read.
  virtual std::optional<PhysicalPoint> cursor_position() const = 0;

  virtual Result<std::unique_ptr<WindowPeer>, BackendError> create_window(const WindowSpec& blueprint) = 0;
  virtual Result<std::unique_ptr<MenuPeer>, BackendError> create_menu(const MenuSpec& blueprint) = 0;
  // Succeeds without a tray host too: the icon is then shown nowhere until
  // a host appears (see has_tray).
  virtual Result<std::unique_ptr<TrayPeer>, BackendError> create_tray_icon(const TraySpec& blueprint) = 0;
  // Whether a tray host is there now to show tray icons. Hosts come and go
  // (a panel that starts late, restarts or quits), so the core asks at each
  // close request: without a tray the user has no quit item, and a close
  // then ends the program instead of minimising.
  virtual bool has_tray() const { return true; }

  // For the page commands. Each default answers "not supported".
  virtual Result<std::vector<MonitorInfo>, BackendError> monitors() const {
    return Err(not_supported("reading the monitors"));
  }
};

// The backend this program was linked with; one per process. Called on the
// main thread when the application is built.
Result<std::unique_ptr<Backend>, BackendError> make_backend();

}  // namespace trellis::backend
