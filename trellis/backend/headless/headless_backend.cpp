/*
 * A backend without a display. Windows, menus and tray icons are plain state records that tests
 * read back, and platform events arrive only through inject_* calls, which queue closures for the
 * loop thread. run takes one queued action per pass, then a wake request, then a one-shot idle
 * script. Otherwise it returns, if told to stop when idle, or sleeps in poll on an eventfd. Timers
 * run only when advance_clock moves a virtual clock. Shared holds all of this and is held by
 * shared_ptr from the backend and each window and menu peer, so such a peer that outlives the
 * backend still reaches it.
 */
#include "trellis/backend/headless/headless_backend.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <utility>

#include "trellis/app/window_config.h"
#include "trellis/base/os_error.h"
#include "trellis/base/panic.h"

namespace trellis::backend::headless {

struct HeadlessBackend::Shared {
  // Guards `injected` and `cursor`; the rest belongs to the loop thread.
  mutable std::mutex lock;
  // Closures queued by push, run first-in first-out by run.
  std::deque<std::function<void(BackendHost&)>> injected;
  std::optional<PhysicalPoint> cursor;

  int wake_fd = -1;
  // Set by wake and consumed by run with exchange, so several wakes before the loop looks give a
  // single on_wake.
  std::atomic<bool> wake_requested{false};
  // Set while the loop waits in poll: only then does a wake-up need the
  // write, so a loop that is busy wakes without a system call.
  std::atomic<bool> sleeping{false};

  // run clears it as it returns, so the next run starts without it.
  bool stop_requested = false;
  bool until_idle = false;
  // Makes on_ready fire on the first run only, not on later runs.
  bool ready_raised = false;
  // Taken from next_idle_script when the backend is built; run calls it once, on the first pass
  // with nothing queued and no wake pending.
  std::function<void(HeadlessBackend&)> idle_script;

  struct Timer {
    std::chrono::milliseconds period;
    std::chrono::milliseconds due;
    std::function<void()> tick;
  };
  // Virtual time, starting at 0 and moved only by advance_clock.
  std::chrono::milliseconds now{0};
  std::map<TimerId, Timer> timers;
  // Ids start at 1 and are not reused within one backend.
  TimerId next_timer = 1;

  // Every window created, destroyed ones included; lookups search from the back, so the newest
  // with a label is found first.
  std::vector<std::shared_ptr<WindowState>> windows;
  std::vector<std::shared_ptr<TrayState>> trays;
  std::size_t menus = 0;
  // One 1920x1080 monitor whose work area is 40 pixels shorter, at scale 1.
  std::optional<std::vector<MonitorInfo>> monitors =
      std::vector<MonitorInfo>{{"headless-0", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true}};
  // One-shot failure message consumed by the next create_window; tray_failure below does the same
  // for create_tray_icon.
  std::optional<std::string> window_failure;
  std::optional<std::string> tray_failure;
  bool has_tray = true;

  // Writes only while the loop announced a sleep. The eventfd adds 1 to its counter, and a full
  // counter makes the nonblocking write fail with the fd still readable.
  void signal() noexcept {
    if (!sleeping.load()) return;
    std::uint64_t one = 1;
    // A full counter already wakes the loop; nothing is lost.
    [[maybe_unused]] auto written = ::write(wake_fd, &one, sizeof one);
  }
  // The lock covers only the deque; signal runs after it is released.
  void push(std::function<void(BackendHost&)> action) {
    {
      std::lock_guard<std::mutex> hold(lock);
      injected.push_back(std::move(action));
    }
    signal();
  }
  // The native window is gone; the core hears of it.
  static void vanish(WindowState& window, BackendHost& host) {
    window.destroyed = true;
    window.visible = window.focused = window.foreground = false;
    host.on_window_destroyed(window.id);
  }
  // The newest window with this label that is not destroyed, or null; after a destroy, a reused
  // label finds the new window.
  std::shared_ptr<WindowState> live_window(std::string_view label) const {
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
      if ((*it)->label == label && !(*it)->destroyed) return *it;
    }
    return nullptr;
  }
};

namespace {

// The backend make_backend built last, cleared by its destructor only while it still points there.
std::atomic<HeadlessBackend*> active{nullptr};
std::mutex idle_script_lock;
// Handed to the next backend constructed, which clears it.
std::function<void(HeadlessBackend&)> next_idle_script;

class HeadlessWindow final : public WindowPeer {
 public:
  HeadlessWindow(std::shared_ptr<WindowState> state, std::shared_ptr<HeadlessBackend::Shared> shared)
      : state_(std::move(state)), shared_(std::move(shared)) {}
  // Marks the record destroyed without telling the host, unlike vanish.
  ~HeadlessWindow() override {
    state_->destroyed = true;
    state_->visible = state_->focused = state_->foreground = false;
  }
  void show() override { state_->visible = true; }
  void hide() override { state_->visible = state_->focused = state_->foreground = false; }
  // The window keeps its visible flag while minimised.
  void minimise() override {
    state_->minimised = true;
    state_->focused = state_->foreground = false;
  }
  void focus() override;
  bool is_visible() const override { return state_->visible; }
  bool is_minimised() const override { return state_->minimised; }
  bool is_focused() const override { return state_->focused; }
  void evaluate_script(std::string_view script) override { state_->evaluated_scripts.emplace_back(script); }
  Result<WindowFacts, BackendError> facts() const override {
    WindowFacts facts = state_->facts;
    // A minimised window reports not maximized, while the stored flag is left as it was.
    facts.maximized = facts.maximized && !state_->minimised;
    return facts;
  }
  Result<void, BackendError> toggle_maximize() override {
    state_->facts.maximized = !state_->facts.maximized;
    return {};
  }
  Result<void, BackendError> toggle_devtools() override {
    state_->devtools_open = !state_->devtools_open;
    return {};
  }
  Result<void, BackendError> set_menu(MenuPeer* menu) override;
  Result<void, BackendError> popup(MenuPeer& menu, std::optional<PhysicalPoint> at) override;

 private:
  std::shared_ptr<WindowState> state_;
  std::shared_ptr<HeadlessBackend::Shared> shared_;
};

// Keeps its blueprint for window menus, popups and trays to record; the count in Shared gives
// menu_count the number of live menus.
class HeadlessMenu final : public MenuPeer {
 public:
  HeadlessMenu(std::shared_ptr<HeadlessBackend::Shared> shared, MenuSpec blueprint)
      : blueprint(std::move(blueprint)), shared_(std::move(shared)) {
    ++shared_->menus;
  }
  ~HeadlessMenu() override { --shared_->menus; }

  const MenuSpec blueprint;

 private:
  std::shared_ptr<HeadlessBackend::Shared> shared_;
};

class HeadlessTray final : public TrayPeer {
 public:
  explicit HeadlessTray(std::shared_ptr<TrayState> state) : state_(std::move(state)) {}
  // Tests see a released tray as no longer present.
  ~HeadlessTray() override { state_->present = false; }
  std::optional<PhysicalRect> icon_rect() const override { return state_->rect; }
  void popup_menu(PhysicalPoint at) override { state_->menu_popups.push_back(at); }
  Result<void, BackendError> update(const TraySpec& blueprint, bool visible) override {
    state_->has_icon = blueprint.icon != nullptr;
    state_->tooltip = blueprint.tooltip;
    state_->title = blueprint.title;
    state_->visible = visible;
    state_->menu = menu_spec_of(blueprint.menu);
    return {};
  }

  // A null menu, or one from another backend, gives no spec.
  static std::optional<MenuSpec> menu_spec_of(MenuPeer* menu) {
    if (auto* headless = dynamic_cast<HeadlessMenu*>(menu)) return headless->blueprint;
    return std::nullopt;
  }

 private:
  std::shared_ptr<TrayState> state_;
};

// Records each reply; sink_released tells a test the core has let the sink go.
class HeadlessReplySink final : public ReplySink {
 public:
  explicit HeadlessReplySink(std::shared_ptr<PageCallRecord> record) : record_(std::move(record)) {}
  ~HeadlessReplySink() override { record_->sink_released = true; }
  void deliver(const CommandReply& reply) override { record_->replies.push_back(reply); }

 private:
  std::shared_ptr<PageCallRecord> record_;
};

}  // namespace

// A null menu clears the menu bar; a peer from another backend is refused.
Result<void, BackendError> HeadlessWindow::set_menu(MenuPeer* menu) {
  if (!menu) {
    state_->menu_bar.reset();
    return {};
  }
  auto* headless = dynamic_cast<HeadlessMenu*>(menu);
  if (!headless) return Err(BackendError{"not a menu of this backend"});
  state_->menu_bar = headless->blueprint;
  return {};
}

Result<void, BackendError> HeadlessWindow::popup(MenuPeer& menu, std::optional<PhysicalPoint> at) {
  auto* headless = dynamic_cast<HeadlessMenu*>(&menu);
  if (!headless) return Err(BackendError{"not a menu of this backend"});
  state_->popups.push_back({headless->blueprint, at});
  return {};
}

// Clears focus and foreground on every recorded window, destroyed ones included, before taking
// them. The host is not told.
void HeadlessWindow::focus() {
  for (auto& other : shared_->windows) other->focused = other->foreground = false;
  state_->focused = state_->foreground = true;
}

// Panics when no eventfd can be made; the pending idle script is taken under its lock so
// run_when_first_idle cannot race with the hand-over.
HeadlessBackend::HeadlessBackend() : shared_(std::make_shared<Shared>()) {
  shared_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (shared_->wake_fd < 0) panic("could not make the headless loop's wake-up: " + debug_form(OsError::last()));
  std::lock_guard<std::mutex> hold(idle_script_lock);
  shared_->idle_script = std::move(next_idle_script);
  next_idle_script = nullptr;
}

HeadlessBackend::~HeadlessBackend() {
  HeadlessBackend* self = this;
  // Clears active only if it still points here, so destroying an older backend leaves a newer one
  // registered.
  active.compare_exchange_strong(self, nullptr);
  ::close(shared_->wake_fd);
}

// Each pass handles at most one item and starts over, so a stop set by an action is seen before
// anything else is taken.
void HeadlessBackend::run(BackendHost& host) {
  Shared& shared = *shared_;
  if (!shared.ready_raised) {
    shared.ready_raised = true;
    host.on_ready();
  }
  for (;;) {
    if (shared.stop_requested) {
      shared.stop_requested = false;
      return;
    }
    std::function<void(BackendHost&)> action;
    {
      std::lock_guard<std::mutex> hold(shared.lock);
      if (!shared.injected.empty()) {
        action = std::move(shared.injected.front());
        shared.injected.pop_front();
      }
    }
    if (action) {
      action(host);
      continue;
    }
    if (shared.wake_requested.exchange(false)) {
      host.on_wake();
      continue;
    }
    if (shared.idle_script) {
      auto script = std::move(shared.idle_script);
      shared.idle_script = nullptr;
      script(*this);
      continue;
    }
    if (shared.until_idle) return;
    // Announce the sleep, then look once more: a waker either sees the flag
    // and writes, or its work is seen here.
    shared.sleeping.store(true);
    // The re-check takes the same lock that push holds while queuing, so work queued before the
    // flag was visible is found here instead of being slept on.
    bool pending;
    {
      std::lock_guard<std::mutex> hold(shared.lock);
      pending = !shared.injected.empty() || shared.wake_requested.load();
    }
    if (!pending) {
      pollfd wait{shared.wake_fd, POLLIN, 0};
      // A timeout of -1 waits with no limit. Reading drains the counter so the next poll blocks
      // again; a poll that returns -1, for example on a signal, simply leads to the next pass.
      if (::poll(&wait, 1, -1) > 0) {
        std::uint64_t count;
        [[maybe_unused]] auto got = ::read(shared.wake_fd, &count, sizeof count);
      }
    }
    shared.sleeping.store(false);
  }
}

// Only sets the flag; run sees it at the start of its next pass.
void HeadlessBackend::stop() { shared_->stop_requested = true; }

bool HeadlessBackend::is_waiting() const { return shared_->sleeping.load(); }

void HeadlessBackend::wake() noexcept {
  // The flag is set before the write, so a loop woken by that write finds it.
  shared_->wake_requested.store(true);
  shared_->signal();
}

// The first tick is due one period after the current virtual time: with now at 500 ms and a period
// of 100 ms, it is due at 600 ms.
TimerId HeadlessBackend::start_timer(std::chrono::milliseconds period, std::function<void()> tick) {
  TimerId id = shared_->next_timer++;
  shared_->timers.emplace(id, Shared::Timer{period, shared_->now + period, std::move(tick)});
  return id;
}

void HeadlessBackend::cancel_timer(TimerId timer) { shared_->timers.erase(timer); }

std::optional<PhysicalPoint> HeadlessBackend::cursor_position() const {
  std::lock_guard<std::mutex> hold(shared_->lock);
  return shared_->cursor;
}

Result<std::unique_ptr<WindowPeer>, BackendError> HeadlessBackend::create_window(const WindowSpec& blueprint) {
  // std::exchange empties the stored failure, so only this one call fails.
  if (auto failure = std::exchange(shared_->window_failure, std::nullopt)) return Err(BackendError{*failure});
  auto state = std::make_shared<WindowState>();
  state->id = blueprint.id;
  state->label = blueprint.config ? blueprint.config->label : blueprint.webview_label;
  state->webview_label = blueprint.webview_label;
  state->loaded_url = blueprint.start_url;
  state->init_scripts = blueprint.init_scripts;
  state->has_icon = blueprint.icon != nullptr;
  state->visible = blueprint.config ? blueprint.config->visible : true;
  if (blueprint.config) {
    const auto& config = *blueprint.config;
    // A missing x or y becomes 100. Decorations add a 30-pixel bar: with y at 100 and decorations,
    // inner y is 130 and outer height is height plus 30, while the web view sits at (0, 0) inside.
    auto at = [](std::optional<double> value) { return static_cast<std::int32_t>(value.value_or(100)); };
    auto width = static_cast<std::uint32_t>(config.width);
    auto height = static_cast<std::uint32_t>(config.height);
    state->facts.title = config.title;
    state->facts.inner = {at(config.x), at(config.y) + (config.decorations ? 30 : 0), width, height};
    state->facts.outer = {at(config.x), at(config.y), width, height + (config.decorations ? 30u : 0u)};
    state->facts.webview = {0, 0, width, height};
    state->facts.maximized = config.maximized;
    state->facts.fullscreen = config.fullscreen;
    state->facts.decorated = config.decorations;
    state->facts.resizable = config.resizable;
    state->facts.maximizable = config.maximizable;
    state->facts.minimizable = config.minimizable;
    state->facts.closable = config.closable;
  }
  shared_->windows.push_back(state);
  auto peer = std::make_unique<HeadlessWindow>(state, shared_);
  // Focus is taken only by a visible window, and with a config only when it asks for focus.
  if (state->visible && (!blueprint.config || blueprint.config->focus)) peer->focus();
  return std::unique_ptr<WindowPeer>(std::move(peer));
}

Result<std::unique_ptr<MenuPeer>, BackendError> HeadlessBackend::create_menu(const MenuSpec& blueprint) {
  return std::unique_ptr<MenuPeer>(std::make_unique<HeadlessMenu>(shared_, blueprint));
}

Result<std::unique_ptr<TrayPeer>, BackendError> HeadlessBackend::create_tray_icon(const TraySpec& blueprint) {
  if (auto failure = std::exchange(shared_->tray_failure, std::nullopt)) return Err(BackendError{*failure});
  auto state = std::make_shared<TrayState>();
  state->id = blueprint.id;
  state->has_icon = blueprint.icon != nullptr;
  state->tooltip = blueprint.tooltip;
  state->title = blueprint.title;
  state->menu = HeadlessTray::menu_spec_of(blueprint.menu);
  state->present = shared_->has_tray;
  shared_->trays.push_back(state);
  return std::unique_ptr<TrayPeer>(std::make_unique<HeadlessTray>(state));
}

bool HeadlessBackend::has_tray() const { return shared_->has_tray; }
void HeadlessBackend::set_has_tray(bool has_tray) { shared_->has_tray = has_tray; }

void HeadlessBackend::set_run_until_idle(bool until_idle) { shared_->until_idle = until_idle; }

void HeadlessBackend::inject_close_request(std::string label) {
  shared_->push([shared = shared_.get(), label = std::move(label)](BackendHost& host) {
    auto window = shared->live_window(label);
    // A true answer from the host leaves the window as it is; a false one makes it vanish here.
    if (!window || host.on_close_requested(window->id)) return;
    Shared::vanish(*window, host);
  });
}

void HeadlessBackend::inject_window_destroyed(std::string label) {
  shared_->push([shared = shared_.get(), label = std::move(label)](BackendHost& host) {
    if (auto window = shared->live_window(label)) Shared::vanish(*window, host);
  });
}

void HeadlessBackend::inject_inspector_closed(std::string label) {
  shared_->push([shared = shared_.get(), label = std::move(label)](BackendHost&) {
    if (auto window = shared->live_window(label)) window->devtools_open = false;
  });
}

namespace {

// Moves or resizes `rect` by what `from` became in `to`.
void follow(PhysicalRect& rect, const PhysicalRect& from, const PhysicalRect& to) {
  rect.x += to.x - from.x;
  rect.y += to.y - from.y;
  rect.width = static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::int64_t{rect.width} + to.width - from.width));
  rect.height =
      static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::int64_t{rect.height} + to.height - from.height));
}

// The client area takes `size`; the decorations and the web view follow.
void resize(WindowFacts& facts, PhysicalSize size) {
  // The client area keeps its position; only its size changes, and the outer and web view rects
  // shift by the same amounts.
  const PhysicalRect from = facts.inner;
  facts.inner.width = size.width;
  facts.inner.height = size.height;
  follow(facts.outer, from, facts.inner);
  follow(facts.webview, from, facts.inner);
}

}  // namespace

void HeadlessBackend::inject_window_change(std::string label, WindowChange change) {
  shared_->push([shared = shared_.get(), label = std::move(label), change](BackendHost& host) {
    auto window = shared->live_window(label);
    if (!window) return;
    WindowFacts& facts = window->facts;
    if (const auto* resized = std::get_if<WindowResized>(&change)) {
      resize(facts, resized->size);
    } else if (const auto* moved = std::get_if<WindowMoved>(&change)) {
      // position is the outer frame's new corner, and inner moves by the same amount: with outer
      // at (100, 100), inner at (100, 130) and a move to (50, 60), inner becomes (50, 90).
      facts.inner.x += moved->position.x - facts.outer.x;
      facts.inner.y += moved->position.y - facts.outer.y;
      facts.outer.x = moved->position.x;
      facts.outer.y = moved->position.y;
    } else if (const auto* focus = std::get_if<WindowFocusChanged>(&change)) {
      // On gaining focus, every other live focused window loses it and gets its own
      // WindowFocusChanged{false} before this window's change is reported; losing focus touches
      // only this window.
      std::vector<std::shared_ptr<WindowState>> losing;
      for (const auto& other : shared->windows) {
        if (focus->focused && other != window && other->focused && !other->destroyed) losing.push_back(other);
      }
      for (const auto& other : losing) {
        other->focused = other->foreground = false;
        host.on_window_changed(other->id, WindowFocusChanged{false});
      }
      window->focused = window->foreground = focus->focused;
    } else if (const auto* scale = std::get_if<WindowScaleFactorChanged>(&change)) {
      facts.scale_factor = scale->scale_factor;
      resize(facts, scale->size);
    } else if (const auto* theme = std::get_if<WindowThemeChanged>(&change)) {
      facts.dark_theme = theme->theme == app::Theme::kDark;
    }
    // The host receives the change as injected, including kinds that changed no recorded fact.
    host.on_window_changed(window->id, change);
  });
}

void HeadlessBackend::inject_page_load(std::string label) {
  shared_->push([shared = shared_.get(), label = std::move(label)](BackendHost& host) {
    if (auto window = shared->live_window(label)) host.on_page_loaded(window->id);
  });
}

void HeadlessBackend::inject_menu_selection(std::string item_id) {
  shared_->push([item_id = std::move(item_id)](BackendHost& host) { host.on_menu_item_selected(item_id); });
}

void HeadlessBackend::inject_tray_input(std::string tray_id, TrayInput input) {
  shared_->push([tray_id = std::move(tray_id), input](BackendHost& host) { host.on_tray_input(tray_id, input); });
}

// The record comes back at once; replies appear in it only after the loop runs the queued call.
std::shared_ptr<const PageCallRecord> HeadlessBackend::inject_page_call(PageCallMessage call) {
  auto record = std::make_shared<PageCallRecord>();
  shared_->push([record, call = std::move(call)](BackendHost& host) mutable {
    host.on_page_call(std::move(call), std::make_unique<HeadlessReplySink>(record));
  });
  return record;
}

// Runs the earliest timer due at or before the target, moves now to its due time, schedules its
// next tick and repeats. Example: a 100 ms timer started at 0 and an advance of 250 ms give ticks
// at 100 and 200, leaving now at 250 and the next tick due at 300. Ties go to the lower id through
// map order and the strict comparison.
void HeadlessBackend::advance_clock(std::chrono::milliseconds by) {
  shared_->push([shared = shared_.get(), by](BackendHost&) {
    const auto target = shared->now + by;
    for (;;) {
      auto next = shared->timers.end();
      for (auto it = shared->timers.begin(); it != shared->timers.end(); ++it) {
        if (it->second.due <= target && (next == shared->timers.end() || it->second.due < next->second.due)) next = it;
      }
      if (next == shared->timers.end()) break;
      shared->now = next->second.due;
      next->second.due += next->second.period;
      auto tick = next->second.tick;  // the tick may cancel its own timer
      tick();
    }
    // The clock lands on the target even when no timer fired.
    shared->now = target;
  });
}

void HeadlessBackend::inject(std::function<void(BackendHost&)> action) { shared_->push(std::move(action)); }

void HeadlessBackend::set_cursor(std::optional<PhysicalPoint> cursor) {
  std::lock_guard<std::mutex> hold(shared_->lock);
  shared_->cursor = cursor;
}

Result<std::vector<MonitorInfo>, BackendError> HeadlessBackend::monitors() const {
  // set_monitors(std::nullopt) makes this fail.
  if (!shared_->monitors) return Err(BackendError{"no monitors"});
  return *shared_->monitors;
}

void HeadlessBackend::set_monitors(std::optional<std::vector<MonitorInfo>> monitors) {
  shared_->monitors = std::move(monitors);
}

void HeadlessBackend::set_window_facts(std::string_view label, WindowFacts facts) {
  // Applies at once instead of through the queue, and only to a live window.
  if (auto window = shared_->live_window(label)) window->facts = std::move(facts);
}

void HeadlessBackend::fail_next_window(std::string message) { shared_->window_failure = std::move(message); }
void HeadlessBackend::fail_next_tray_icon(std::string message) { shared_->tray_failure = std::move(message); }

// Unlike live_window, this also finds destroyed windows, newest first, so tests can inspect a
// closed window's record.
const WindowState* HeadlessBackend::window(std::string_view label) const {
  for (auto it = shared_->windows.rbegin(); it != shared_->windows.rend(); ++it) {
    if ((*it)->label == label) return it->get();
  }
  return nullptr;
}

const TrayState* HeadlessBackend::tray(std::string_view id) const {
  for (auto it = shared_->trays.rbegin(); it != shared_->trays.rend(); ++it) {
    if ((*it)->id == id) return it->get();
  }
  return nullptr;
}

std::size_t HeadlessBackend::menu_count() const { return shared_->menus; }
std::size_t HeadlessBackend::pending_timer_count() const { return shared_->timers.size(); }

// Null until make_backend runs and again after that backend is destroyed.
HeadlessBackend* active_backend() { return active.load(); }

// Replaces any script not yet taken; only a backend constructed afterwards runs it.
void run_when_first_idle(std::function<void(HeadlessBackend&)> script) {
  std::lock_guard<std::mutex> hold(idle_script_lock);
  next_idle_script = std::move(script);
}

}  // namespace trellis::backend::headless

namespace trellis::backend {

Result<std::unique_ptr<Backend>, BackendError> make_backend() {
  auto backend = std::make_unique<headless::HeadlessBackend>();
  // Registered before ownership passes to the caller, so active_backend finds it from then on.
  headless::active.store(backend.get());
  return std::unique_ptr<Backend>(std::move(backend));
}

}  // namespace trellis::backend
