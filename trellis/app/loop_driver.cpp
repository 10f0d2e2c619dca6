/*
 * Implements the backend's host callbacks on the loop thread. Each callback body runs inside
 * run_guarded, against the AppState shared with every ApplicationHandle made here. The first ready
 * call creates the configured windows, prepares the asset provider and runs the setup step once.
 * Later callbacks route window, menu, tray, page-call and page-load reports to window listeners,
 * the tray's event maker, the page-command handler and plug-ins. Exit goes through request_exit,
 * and on_wake stops the backend only after the queue has been drained.
 */
#include "trellis/app/loop_driver.h"

#include <deque>
#include <utility>
#include <variant>

#include "trellis/app/app_state.h"
#include "trellis/app/application.h"
#include "trellis/app/page_command.h"
#include "trellis/app/page_scripts.h"
#include "trellis/app/quit_signals.h"
#include "trellis/app/tray_leave_timer.h"
#include "trellis/assets/asset_request.h"
#include "trellis/base/loop_thread.h"

namespace trellis::app {
namespace {

// Reads the tray list under trays_lock; this is true once every icon has been removed.
bool no_tray_icons(AppState& state) {
  std::lock_guard<std::mutex> hold(state.trays_lock);
  return state.trays.empty();
}

// Every panic raised while creating windows or running the setup step starts with this text.
constexpr std::string_view kSetupFailurePrefix = "Failed to setup app: ";

// External and custom-protocol URLs are used as written. An app path loses its leading slashes and
// is joined to kAppPageOrigin with one '/', so "/index.html" and "index.html" both give
// kAppPageOrigin + "/index.html".
std::string start_url_of(const WindowConfig& config) {
  if (const auto* external = std::get_if<ExternalUrl>(&config.url)) return std::string(external->address.href());
  if (const auto* custom = std::get_if<CustomProtocolUrl>(&config.url)) return std::string(custom->address.href());
  std::string path = std::get<AppPath>(config.url).path.generic_string();
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  return std::string(kAppPageOrigin) + "/" + path;
}

// A linear search under trays_lock. It returns the shared record, which stays usable after the
// lock is released, or null when no icon has that id.
std::shared_ptr<TrayRecord> tray_by_id(AppState& state, std::string_view id) {
  std::lock_guard<std::mutex> hold(state.trays_lock);
  for (const auto& tray : state.trays) {
    if (tray.id() == id) return tray.record();
  }
  return nullptr;
}

struct LoopDriver final : backend::BackendHost {
  explicit LoopDriver(std::shared_ptr<AppState> state_in) : state(std::move(state_in)) {}

  void on_ready() override {
    assert_on_loop_thread();
    // A backend's run may return and be called again: the ready step is
    // the application's first run only.
    if (state->setup_run) return;
    // run_setup sets setup_run before doing any work, so a setup that fails part way is not
    // started again on a later ready call.
    run_guarded(*state, [&] { run_setup(); });
  }

  void on_wake() override {
    assert_on_loop_thread();
    // A quit signal only marks the exit; the backend is stopped below, once the queue has been
    // drained.
    if (take_quit_signal()) request_exit(*state);
    std::deque<LoopMessage> batch;
    // The queue is taken again after each batch because a message may post more messages. The loop
    // ends only when take_all finds nothing, which also marks the loop asleep so that the next
    // post wakes it.
    for (;;) {
      state->queue->take_all(batch);
      if (batch.empty()) break;
      while (!batch.empty()) {
        LoopMessage message = std::move(batch.front());
        batch.pop_front();
        run_guarded(*state, message);
        // After a held panic, the rest of this batch is dropped along with the local deque, and
        // stop is not called here.
        if (state->held_panic) return;
      }
    }
    if (state->exit_decided) state->backend->stop();
  }

  bool on_close_requested(backend::WindowId id) override {
    assert_on_loop_thread();
    // This starts true, so a body that does not finish leaves the window open.
    bool keep_open = true;
    run_guarded(*state, [&] {
      auto window = state->window_by_id(id);
      if (!window) {
        keep_open = false;
        return;
      }
      WindowCloseRequest request;
      const WindowEvent event = request;
      auto listeners = window->listeners;  // a listener may add another
      for (auto& [listener_id, listener] : listeners) listener(event);
      // The event holds a copy of the request, and both copies share one bool, so a listener's
      // cancel_close shows up here.
      keep_open = *request.keep_open;
      // With no tray icon shown there is no quit item: a close that a
      // listener kept open ends the program as quitting would. That holds
      // too once a page has removed every icon.
      if (keep_open && (!state->backend->has_tray() || no_tray_icons(*state))) request_exit(*state);
    });
    return keep_open;
  }

  void on_window_destroyed(backend::WindowId id) override {
    assert_on_loop_thread();
    run_guarded(*state, [&] {
      std::shared_ptr<WindowRecord> window;
      bool none_left;
      {
        // The record is removed under the lock, but its listeners run only after the lock is
        // released, so a listener may touch the window list.
        std::lock_guard<std::mutex> hold(state->windows_lock);
        auto& windows = state->windows;
        for (auto it = windows.begin(); it != windows.end(); ++it) {
          if ((*it)->id == id) {
            window = std::move(*it);
            windows.erase(it);
            break;
          }
        }
        none_left = windows.empty();
      }
      if (!window) return;
      const WindowEvent event = WindowDestroyed{};
      for (auto& [listener_id, listener] : window->listeners) listener(event);
      // Destroying the last window requests exit.
      if (none_left) request_exit(*state);
    });
  }

  void on_window_changed(backend::WindowId id, const backend::WindowChange& change) override {
    assert_on_loop_thread();
    run_guarded(*state, [&] {
      auto window = state->window_by_id(id);
      if (!window) return;
      // admit returns nothing for reports that do not change a known value, and then no listener
      // runs.
      const std::optional<WindowEvent> event = window->changes.admit(change);
      if (!event) return;
      auto listeners = window->listeners;  // a listener may add another
      for (auto& [listener_id, listener] : listeners) listener(*event);
    });
  }

  void on_menu_item_selected(std::string_view item_id) override {
    assert_on_loop_thread();
    run_guarded(*state, [&] {
      std::weak_ptr<AppState> weak = state;
      // Both ids start as the backend's id. page_menu_item_id may map a page-made item's backend
      // id back to the id its maker chose.
      MenuSelection selection{std::string(item_id), std::string(item_id)};
      if (state->page_menu_item_id) {
        if (auto own = state->page_menu_item_id(item_id)) selection.id = std::move(*own);
      }
      // Listeners run from a posted message rather than inside this callback. The weak pointer
      // makes a message that outlives the application do nothing.
      post_to_event_loop(*state, [weak, selection = std::move(selection)] {
        if (auto app = weak.lock()) {
          ApplicationHandle handle(app);
          dispatch_loop_event(handle, selection);
        }
      });
    });
  }

  void on_tray_input(std::string_view tray_id, const backend::TrayInput& input) override {
    assert_on_loop_thread();
    run_guarded(*state, [&] { make_tray_event(tray_id, input); });
  }

  void on_page_call(backend::PageCallMessage call, std::unique_ptr<backend::ReplySink> reply) override {
    assert_on_loop_thread();
    run_guarded(*state, [&] {
      ApplicationHandle handle(state);
      handle_page_command(handle, std::move(call), std::move(reply));
    });
  }

  void on_page_loaded(backend::WindowId id) override {
    assert_on_loop_thread();
    run_guarded(*state, [&] {
      auto window = state->window_by_id(id);
      if (!window) return;
      ApplicationHandle handle(state);
      // A window's one web view has the window's label.
      for (const auto& plugin : state->plugins.all()) plugin->on_page_load(handle, window->label);
    });
  }

  assets::AssetResponse on_asset_request(std::string_view request_path) override {
    assert_on_loop_thread();
    std::optional<assets::AssetResponse> answer;
    run_guarded(*state, [&] { answer = assets::answer_asset_request(*state->context.asset_provider, request_path); });
    // The loop is stopping on a fatal error: the page gets no file.
    if (!answer) return {500, "text/plain", {}};
    return std::move(*answer);
  }

  void run_setup();
  void make_tray_event(std::string_view tray_id, const backend::TrayInput& input);

  std::shared_ptr<AppState> state;
};

// Windows are created in configuration order, and those with create unset are skipped. A window
// the backend fails to make panics with the setup prefix.
void LoopDriver::run_setup() {
  // This is set first, so a panic during setup still stops on_ready from running it a second time.
  state->setup_run = true;
  ApplicationHandle handle(state);
  for (const WindowConfig& config : state->context.configuration.app_options.window_definitions) {
    if (!config.create) continue;
    backend::WindowSpec blueprint;
    // fetch_add gives each window an id not used before in this run.
    blueprint.id = state->next_window_id.fetch_add(1);
    // The spec points into state->context for the configuration and the default icon instead of
    // holding its own copies.
    blueprint.config = &config;
    blueprint.webview_label = config.label;
    blueprint.app_identifier = state->context.configuration.app_identifier;
    blueprint.start_url = start_url_of(config);
    blueprint.icon = state->context.default_window_icon ? &*state->context.default_window_icon : nullptr;
    blueprint.init_scripts = init_scripts_for_new_window(*state);
    auto peer = state->backend->create_window(blueprint);
    if (!peer) panic(std::string(kSetupFailurePrefix) + peer.error().message);
    auto record = std::make_shared<WindowRecord>();
    record->id = blueprint.id;
    record->label = config.label;
    record->peer = std::move(peer).value();
    // Reports that only repeat how the window was made raise no event.
    if (auto facts = record->peer->facts()) {
      record->changes = WindowChangeFilter(facts.value(), record->peer->is_focused());
    }
    // The lock is held only for the push, after the backend call and the filter setup.
    std::lock_guard<std::mutex> hold(state->windows_lock);
    state->windows.push_back(std::move(record));
  }
  // The asset provider is prepared after every configured window exists and before the setup step
  // runs.
  state->context.asset_provider->prepare(handle);
  if (state->setup_step) {
    // The step is moved out and reset before it runs, so it runs at most once, and whatever it
    // captured is released when it returns.
    SetupStep step = std::move(*state->setup_step);
    state->setup_step.reset();
    auto done = step(handle);
    if (!done) {
      panic(std::string(kSetupFailurePrefix) + "error encountered during setup hook: " + done.error().message);
    }
  }
}

// Inputs for unknown ids are ignored. Otherwise the tray's own event maker turns the input, along
// with its menu-on-left-click setting, into an outcome that apply_tray_outcome carries out.
void LoopDriver::make_tray_event(std::string_view tray_id, const backend::TrayInput& input) {
  auto tray = tray_by_id(*state, tray_id);
  if (!tray) return;
  apply_tray_outcome(state, tray, tray->maker.on_input(input, tray->menu_on_left_click));
}

}  // namespace

// The returned host keeps the application state alive for as long as the backend holds it.
std::unique_ptr<backend::BackendHost> make_loop_driver(std::shared_ptr<AppState> state) {
  return std::make_unique<LoopDriver>(std::move(state));
}

}  // namespace trellis::app
