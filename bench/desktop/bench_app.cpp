/*
 * Runs a trellis client with no windows of its own, whose pages come from client_page() and whose
 * one custom command records a number through note_report. run_client builds the application, runs
 * the caller's body inside the setup step, requests exit, and drives the loop until it returns.
 * ClientWindow opens a window straight through the backend and adds its record to the state's
 * window list under windows_lock. It removes the record on destruction and keeps a reference to
 * the handle it was given, so that handle must outlive it.
 */
#include "bench/desktop/bench_app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bench/desktop/bench_pages.h"
#include "bench/desktop/page_driver.h"
#include "context/generate_app_context.h"
#include "trellis/app/app_builder.h"
#include "trellis/app/app_error.h"
#include "trellis/app/app_state.h"
#include "trellis/app/application.h"
#include "trellis/app/command_reply.h"
#include "trellis/app/command_request.h"
#include "trellis/app/page_scripts.h"
#include "trellis/app/window_config.h"
#include "trellis/assets/asset_provider.h"
#include "trellis/plugins/core_plugins.h"

namespace quillmoor::desktop_bench {
namespace {

namespace app = trellis::app;

class BenchPages final : public trellis::assets::AssetProvider {
 public:
  void prepare(trellis::ApplicationHandle&) override {}
  std::optional<std::vector<std::uint8_t>> fetch(std::string_view key) const override {
    // Only keys ending in ".html" get a page; any other key is absent. The listing and CSP hash
    // methods always answer with empty lists.
    if (!key.ends_with(".html")) return std::nullopt;
    const std::string page = client_page(key);
    return std::vector<std::uint8_t>(page.begin(), page.end());
  }
  std::vector<trellis::assets::AssetListing> list_entries() const override { return {}; }
  std::vector<trellis::assets::CspHashEntry> csp_hashes_for(std::string_view) const override { return {}; }
};

bool take_report(app::CommandRequest request) {
  // Returns false for any other command, so this table takes only my_custom_command.
  if (request.message.command_name != "my_custom_command") return false;
  const auto* json = std::get_if<trellis::backend::PageCallMessage::Json>(&request.message.arguments);
  // JSON arguments are read as a number, so text "12.5" records 12.5; arguments of any other form
  // record 0.0. The call is then resolved with JSON null.
  note_report(json != nullptr ? std::strtod(json->text.c_str(), nullptr) : 0.0);
  app::resolve_command(std::move(request.responder), "null");
  return true;
}

const app::WindowConfig& window_config() {
  // A static config, so the pointer stored in each window spec stays valid for the whole process.
  static const app::WindowConfig config = [] {
    app::WindowConfig made;
    made.label = "main";
    made.title = "bench";
    made.width = kPageWidth;
    made.height = kPageHeight;
    return made;
  }();
  return config;
}

}  // namespace

int run_client(const std::function<void(trellis::ApplicationHandle&)>& body) {
  app::AppBuilder builder = app::new_app_builder();
  builder.core_plugins = trellis::plugins::make_core_plugins();
  app::set_command_table(builder, &take_report);
  // The body is captured by reference. This holds because the loop that runs the setup step is
  // driven inside run_client, while body is still alive. Exit is requested after the body returns.
  app::set_setup_step(builder, [&body](trellis::ApplicationHandle& handle) -> trellis::Result<void, app::SetupError> {
    body(handle);
    app::exit_application(handle, 0);
    return {};
  });
  app::AppContext context = quillmoor::generate_app_context();
  // Clearing the window definitions leaves the application with no windows of its own;
  // ClientWindow opens them.
  context.configuration.app_options.window_definitions.clear();
  context.asset_provider = std::make_unique<BenchPages>();
  auto built = app::build_application(std::move(builder), std::move(context));
  if (!built) {
    std::fprintf(stderr, "the client could not be built: %s\n", app::debug_form(built.error()).c_str());
    return 1;
  }
  app::Application application = std::move(built).value();
  app::drive_event_loop(application);
  return 0;
}

ClientWindow::ClientWindow(trellis::ApplicationHandle& app, std::string_view path) : app_(app) {
  app::AppState& state = app.state();
  trellis::backend::WindowSpec blueprint;
  // fetch_add gives each window a distinct id.
  blueprint.id = state.next_window_id.fetch_add(1);
  blueprint.config = &window_config();
  blueprint.webview_label = window_config().label;
  blueprint.app_identifier = state.context.configuration.app_identifier;
  blueprint.start_url = "trellis://localhost" + std::string(path);
  blueprint.init_scripts = app::init_scripts_for_new_window(state);
  auto peer = state.backend->create_window(blueprint);
  // On failure record_ stays null, so is_open is false and both evaluate and the destructor do
  // nothing.
  if (!peer) {
    std::fprintf(stderr, "no window: %s\n", peer.error().message.c_str());
    return;
  }
  record_ = std::make_shared<app::WindowRecord>();
  record_->id = blueprint.id;
  record_->label = window_config().label;
  record_->peer = std::move(peer).value();
  std::lock_guard<std::mutex> hold(state.windows_lock);
  state.windows.push_back(record_);
}

ClientWindow::~ClientWindow() {
  if (!record_) return;
  app::AppState& state = app_.state();
  {
    std::lock_guard<std::mutex> hold(state.windows_lock);
    // The record is removed under the lock. The peer is released afterwards, outside the lock.
    std::erase(state.windows, record_);
  }
  record_->peer.reset();
}

bool ClientWindow::is_open() const { return record_ != nullptr; }

void ClientWindow::evaluate(const std::string& script) const {
  // Runs the script only in a window that opened.
  if (record_) record_->peer->evaluate_script(script);
}

}  // namespace quillmoor::desktop_bench
