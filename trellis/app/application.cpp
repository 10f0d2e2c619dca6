#include "trellis/app/application.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <deque>
#include <utility>
#include <variant>

#include "trellis/app/app_state.h"
#include "trellis/app/bridge_protocol.h"
#include "trellis/app/page_command.h"
#include "trellis/app/page_scripts.h"
#include "trellis/app/quit_signals.h"
#include "trellis/assets/asset_request.h"
#include "trellis/base/loop_thread.h"
#include "trellis/base/start_routine.h"

namespace trellis::app {
namespace {

bool no_tray_icons(AppState& state) {
  std::lock_guard<std::mutex> hold(state.trays_lock);
  return state.trays.empty();
}

}  // namespace

// The core's side of the backend: every callback runs guarded, on the loop
// thread.
struct LoopDriver final : backend::BackendHost {
  explicit LoopDriver(std::shared_ptr<AppState> state_in) : state(std::move(state_in)) {}

  void on_ready() override {
    assert_on_loop_thread();
    // A backend's run may return and be called again: the ready step is
    // the application's first run only.
    if (state->setup_run) return;
    run_guarded(*state, [&] { run_setup(); });
  }

  void on_wake() override {
    assert_on_loop_thread();
    if (take_quit_signal()) request_exit(*state);
    std::deque<LoopMessage> batch;
    for (;;) {
      state->queue->take_all(batch);
      if (batch.empty()) break;
      while (!batch.empty()) {
        LoopMessage message = std::move(batch.front());
        batch.pop_front();
        run_guarded(*state, message);
        if (state->held_panic) return;
      }
    }
    if (state->exit_decided) state->backend->stop();
  }

  bool on_close_requested(backend::WindowId id) override {
    assert_on_loop_thread();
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
      if (none_left) request_exit(*state);
    });
  }

  void on_window_changed(backend::WindowId id, const backend::WindowChange& change) override {
    assert_on_loop_thread();
    run_guarded(*state, [&] {
      auto window = state->window_by_id(id);
      if (!window) return;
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
      MenuSelection selection{std::string(item_id), std::string(item_id)};
      if (state->page_menu_item_id) {
        if (auto own = state->page_menu_item_id(item_id)) selection.id = std::move(*own);
      }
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

namespace {

constexpr std::string_view kSetupFailurePrefix = "Failed to setup app: ";

bool is_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

std::string start_url_of(const WindowConfig& config) {
  if (const auto* external = std::get_if<ExternalUrl>(&config.url)) return std::string(external->address.href());
  if (const auto* custom = std::get_if<CustomProtocolUrl>(&config.url)) return std::string(custom->address.href());
  std::string path = std::get<AppPath>(config.url).path.generic_string();
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  return std::string(kAppPageOrigin) + "/" + path;
}

void post_tray_event(const std::shared_ptr<AppState>& state, TrayEvent event) {
  std::weak_ptr<AppState> weak = state;
  // A failed post drops the event: the loop has ended.
  (void)post_to_event_loop(*state, [weak, event = std::move(event)] {
    if (auto app = weak.lock()) {
      ApplicationHandle handle(app);
      dispatch_loop_event(handle, event);
    }
  });
}

std::shared_ptr<TrayRecord> tray_by_id(AppState& state, std::string_view id) {
  std::lock_guard<std::mutex> hold(state.trays_lock);
  for (const auto& tray : state.trays) {
    if (tray.id() == id) return tray.record();
  }
  return nullptr;
}

void stop_leave_timer(AppState& state, TrayRecord& tray) {
  if (tray.leave_timer && state.backend) state.backend->cancel_timer(*tray.leave_timer);
  tray.leave_timer.reset();
}

void apply_tray_outcome(const std::shared_ptr<AppState>& state, const std::shared_ptr<TrayRecord>& tray,
                        TrayEventMaker::Outcome outcome) {
  using Action = TrayEventMaker::TimerAction;
  if (outcome.timer != Action::kKeep) stop_leave_timer(*state, *tray);
  if (outcome.timer == Action::kArm) {
    std::weak_ptr<AppState> weak_state = state;
    std::weak_ptr<TrayRecord> weak_tray = tray;
    tray->leave_timer = state->backend->start_timer(kTrayLeaveCheckPeriod, [weak_state, weak_tray] {
      auto app = weak_state.lock();
      auto record = weak_tray.lock();
      if (!app || !record || !record->peer) return;
      run_guarded(*app, [&] {
        auto ticked = record->maker.on_timer_tick(app->backend->cursor_position(), record->peer->icon_rect());
        apply_tray_outcome(app, record, std::move(ticked));
      });
    });
  }
  if (!outcome.event) return;
  backend::PhysicalPoint at = outcome.event->position;
  post_tray_event(state, std::move(*outcome.event));
  if (outcome.open_menu && tray->menu && tray->peer) tray->peer->popup_menu(at);
}

// Removes the icons, releases what pages were given and hides the windows.
void run_exit_cleanup(AppState& state) {
  std::vector<TrayIconHandle> trays;
  {
    std::lock_guard<std::mutex> hold(state.trays_lock);
    trays.swap(state.trays);
  }
  for (auto& tray : trays) {
    stop_leave_timer(state, *tray.record());
    tray.record()->peer.reset();
  }
  // Page-made tray icons and menus go with the resources pages were given.
  state.resources.clear();
  std::vector<std::shared_ptr<WindowRecord>> windows;
  {
    std::lock_guard<std::mutex> hold(state.windows_lock);
    windows = state.windows;
  }
  for (auto& window : windows) {
    if (window->peer) window->peer->hide();
  }
  if (state.backend) state.backend->flush();
}

}  // namespace

void LoopDriver::run_setup() {
  state->setup_run = true;
  ApplicationHandle handle(state);
  for (const WindowConfig& config : state->context.configuration.app_options.window_definitions) {
    if (!config.create) continue;
    backend::WindowSpec blueprint;
    blueprint.id = state->next_window_id.fetch_add(1);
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
    std::lock_guard<std::mutex> hold(state->windows_lock);
    state->windows.push_back(std::move(record));
  }
  state->context.asset_provider->prepare(handle);
  if (state->setup_step) {
    SetupStep step = std::move(*state->setup_step);
    state->setup_step.reset();
    auto done = step(handle);
    if (!done) {
      panic(std::string(kSetupFailurePrefix) + "error encountered during setup hook: " + done.error().message);
    }
  }
}

void LoopDriver::make_tray_event(std::string_view tray_id, const backend::TrayInput& input) {
  auto tray = tray_by_id(*state, tray_id);
  if (!tray) return;
  apply_tray_outcome(state, tray, tray->maker.on_input(input, tray->menu_on_left_click));
}

std::shared_ptr<WindowRecord> AppState::window_by_id(backend::WindowId id) {
  std::lock_guard<std::mutex> hold(windows_lock);
  for (const auto& window : windows) {
    if (window->id == id) return window;
  }
  return nullptr;
}

bool post_to_event_loop(AppState& state, LoopMessage message) { return state.queue->post(std::move(message)); }

bool post_to_event_loop(const ApplicationHandle& app, std::function<void()> message) {
  return post_to_event_loop(app.state(), std::move(message));
}

void request_exit(AppState& state) {
  state.exit_decided = true;
  // Wakes the loop, which stops once it has drained what is queued.
  (void)post_to_event_loop(state, [] {});
}

void exit_application(const ApplicationHandle& app, int code) {
  std::weak_ptr<AppState> weak = app.shared_state();
  bool queued = post_to_event_loop(app.state(), [weak] {
    // Nothing keeps the application running: whatever the code, the loop
    // ends with status 0.
    if (auto state = weak.lock()) request_exit(*state);
  });
  if (!queued) exit_process(code);  // the loop has ended and cleaned up
}

std::string plugin_settings_for(const AppConfiguration& configuration, std::string_view name) {
  return std::string(configuration.plugin_settings.json_text(name));
}

Result<void, PluginError> register_plugin(ApplicationHandle& app, std::unique_ptr<Plugin> plugin) {
  std::string settings = plugin_settings_for(app.state().context.configuration, plugin->name());
  return app.state().plugins.register_plugin(app, std::move(plugin), settings);
}

void dispatch_loop_event(ApplicationHandle& app, const MenuSelection& selection) {
  assert_on_loop_thread();
  AppState& state = app.state();
  // The listeners run outside the list's lock, so that one may register
  // another without deadlock.
  std::vector<MenuListener> listeners;
  {
    std::lock_guard<std::mutex> hold(state.menu_listeners_lock);
    listeners = state.menu_listeners;
  }
  for (auto& listener : listeners) {
    MenuSelection copy = selection;
    listener(app, copy);
  }
  // Windows have no menu bars of their own yet, so no window menu listeners.
}

void dispatch_loop_event(ApplicationHandle& app, const TrayEvent& event) {
  assert_on_loop_thread();
  AppState& state = app.state();
  std::vector<TrayListener> listeners;
  {
    std::lock_guard<std::mutex> hold(state.tray_listeners_lock);
    listeners = state.app_tray_listeners;
    auto own = state.tray_listeners.find(event.id);
    if (own != state.tray_listeners.end()) listeners.push_back(own->second);
  }
  std::optional<TrayIconHandle> tray;
  {
    std::lock_guard<std::mutex> hold(state.trays_lock);
    for (const auto& icon : state.trays) {
      if (icon.id() == event.id) tray = icon;
    }
  }
  if (!tray) return;
  for (auto& listener : listeners) listener(*tray, event);
}

const RgbaImage* get_default_icon(const ApplicationHandle& app) {
  const auto& icon = app.state().context.default_window_icon;
  return icon ? &*icon : nullptr;
}

Result<Application, AppError> build_application(AppBuilder builder, AppContext context) {
  // 1. The shared state takes every part of the context and the builder.
  auto state = std::make_shared<AppState>(std::move(context));
  state->invoke_key = std::move(builder.invoke_key);
  state->command_table = std::move(builder.command_table);
  state->setup_step = std::move(builder.setup_step);
  for (auto& plugin : builder.plugin_list) state->plugins.adopt(std::move(plugin));
  auto origin = url::parse_url(kAppPageOrigin);
  // The backend registers two protocols: the pages' own, whose scheme is
  // that of their origin, and the bridge's.
  state->local_rules.registered_protocols = {std::string(origin.value().scheme()), std::string(kBridgeScheme)};
  state->local_rules.app_page_origin = origin.value();
  state->local_rules.base_address = std::move(origin).value();

  // 2. The loop belongs to the main thread. (Per-monitor DPI is GTK's scale
  // factor on Linux: nothing to declare.)
  if (!is_main_thread()) panic("the event loop must be created on the main thread");
  auto made = backend::make_backend();
  if (!made) return Err(AppError{AppError::Kind::kBackend, "", made.error().message});
  std::unique_ptr<backend::Backend> backend = std::move(made).value();
  state->backend = backend.get();
  state->loop_thread = std::this_thread::get_id();
  record_loop_thread();
  backend::Backend* wake_target = backend.get();
  state->queue = std::make_unique<MessageQueue>([wake_target] { wake_target->wake(); });

  // 3, 4. The menu and tray hooks are the loop driver's callbacks, which
  // post each selection and tray event to the loop. 5. Device events: the
  // backend delivers input to focused windows only.
  // 6. The application and its handle.
  Application app(std::move(backend), state);
  app.host_ = std::make_unique<LoopDriver>(state);
  route_quit_signals_to(&app.backend());
  ApplicationHandle handle = app.handle();

  // 7. No application menu.
  // 8, 9. The core plug-ins, the channel plug-in last, each initialised as
  // it is registered. (The process's arguments are never read.)
  for (auto& plugin : builder.core_plugins) {
    std::string name(plugin->name());
    auto done = register_plugin(handle, std::move(plugin));
    if (!done) return Err(AppError{AppError::Kind::kPluginInitialisation, name, done.error().message});
  }
  // 10. A fixed web-view runtime folder is a Windows packaging matter; the
  // environment is left as the process received it.
  // 11. The configuration's own tray icon.
  if (const auto& definition = state->context.configuration.app_options.tray_icon_definition) {
    TrayIconBuilder tray = new_tray_icon_builder();
    tray.id = definition->id.value_or("main");
    if (state->context.tray_icon_image) tray.icon = *state->context.tray_icon_image;
    auto built = build_tray_icon(std::move(tray), handle);
    if (!built) return Err(std::move(built).error());
  }
  // 12. Every plug-in of the store, in order; only those not set up yet
  // (the builder's) run their one-time set-up now.
  const AppConfiguration& configuration = state->context.configuration;
  std::string failed;
  auto done = state->plugins.initialise_all(handle, [&](std::string_view name) {
    failed = std::string(name);
    return plugin_settings_for(configuration, name);
  });
  if (!done) return Err(AppError{AppError::Kind::kPluginInitialisation, failed, done.error().message});
  // 13.
  return app;
}

Application::~Application() {
  if (!state_) return;
  if (state_->backend == backend_.get()) route_quit_signals_to(nullptr);
  // Page resources hold native peers, which must go before the backend.
  state_->resources.clear();
  {
    std::lock_guard<std::mutex> hold(state_->trays_lock);
    for (auto& tray : state_->trays) {
      stop_leave_timer(*state_, *tray.record());
      tray.record()->peer.reset();
    }
    state_->trays.clear();
  }
  {
    std::lock_guard<std::mutex> hold(state_->tray_listeners_lock);
    state_->tray_listeners.clear();
    state_->app_tray_listeners.clear();
  }
  {
    std::lock_guard<std::mutex> hold(state_->menu_listeners_lock);
    state_->menu_listeners.clear();
  }
  {
    std::lock_guard<std::mutex> hold(state_->windows_lock);
    state_->windows.clear();
  }
  {
    std::lock_guard<std::mutex> hold(state_->menu_store_lock);
    for (auto& weak : state_->menu_store) {
      if (auto menu = weak.lock()) menu->peer.reset();
    }
    state_->menu_store.clear();
  }
  state_->queue->close();
  state_->backend = nullptr;
  host_.reset();
}

LoopOutcome drive_event_loop(Application& app) {
  AppState& state = *app.state_;
  state.loop_running = true;
  app.backend_->run(*app.host_);
  state.loop_running = false;
  if (state.held_panic) {
    state.queue->close();
    Panic held = std::move(*state.held_panic);
    state.held_panic.reset();
    resume_panic(std::move(held));
  }
  if (!state.exit_decided) return {};
  state.queue->close();
  // The exit event reaches no handler: plug-ins keep no exit hooks.
  run_exit_cleanup(state);
  return {true, 0};
}

void run_event_loop(Application app) {
  for (;;) {
    LoopOutcome outcome = drive_event_loop(app);
    if (outcome.ended) exit_process(outcome.status);
  }
}

}  // namespace trellis::app
