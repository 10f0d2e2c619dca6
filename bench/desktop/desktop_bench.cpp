// A new window to its page's load, and bridge round trips, on a private X11 desktop, trellis's GTK backend against
// a bare WebKitGTK view in the same process: the posted message with a
// native reply, and the request to a custom scheme. The page times a batch
// of calls that it awaits one after the other; the host answers at once.
//
//   desktop_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "tests/desktop/desktop_session.h"
#include "trellis/app/bridge_protocol.h"
#include "trellis/app/window_config.h"
#include "trellis/assets/asset_request.h"
#include "trellis/backend/backend.h"

namespace {

using namespace quillmoor::desktop_test;

constexpr int kBatch = 200;
constexpr const char* kKey = "bench-key";

// Awaits `count` calls of `call()` and reports the batch's milliseconds.
constexpr std::string_view kBatchScript = R"(
window.batch = async (count) => {
  const start = performance.now();
  for (let i = 0; i < count; ++i) await window.call();
  window.report(performance.now() - start);
};)";

std::optional<double> g_reported_ms;

void wait_for_report() {
  while (!g_reported_ms) g_main_context_iteration(nullptr, TRUE);
}

// Runs the loop for `ms` milliseconds or until a report arrives.
void pump_for(guint ms) {
  bool due = false;
  g_timeout_add(ms, [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &due);
  while (!due) g_main_context_iteration(nullptr, TRUE);
}

// Asks the page for one-call batches until it answers: the page has loaded
// and the bridge has chosen its transport. Gives up after a minute.
template <class Evaluate>
bool settle(Evaluate evaluate) {
  g_reported_ms.reset();
  for (int tries = 0; tries < 600 && !g_reported_ms; ++tries) {
    evaluate();
    pump_for(100);
  }
  return g_reported_ms.has_value();
}

// The figure to compare: one round trip, in microseconds (an iteration is a
// batch of kBatch calls).
void report_per_call(benchmark::State& state, double total_ms) {
  const double calls = static_cast<double>(state.iterations()) * kBatch;
  state.counters["us_per_call"] = calls > 0 ? total_ms * 1000.0 / calls : 0.0;
}

// --- trellis -----------------------------------------------------------

class BenchHost : public trellis::backend::BackendHost {
 public:
  void on_ready() override {}
  void on_wake() override {}
  bool on_close_requested(trellis::backend::WindowId) override { return true; }
  void on_window_destroyed(trellis::backend::WindowId) override {}
  void on_window_changed(trellis::backend::WindowId, const trellis::backend::WindowChange&) override {}
  void on_menu_item_selected(std::string_view) override {}
  void on_tray_input(std::string_view, const trellis::backend::TrayInput&) override {}
  void on_page_call(trellis::backend::PageCallMessage call,
                    std::unique_ptr<trellis::backend::ReplySink> reply) override {
    if (call.command == "report") {
      const auto* json = std::get_if<trellis::backend::PageCallMessage::Json>(&call.arguments);
      g_reported_ms = json != nullptr ? std::stod(json->text) : 0.0;
    }
    reply->deliver({true, "null"});
  }
  trellis::assets::AssetResponse on_asset_request(std::string_view path) override {
    const std::string csp = path == "/posted.html"
                                ? "<meta http-equiv=\"Content-Security-Policy\" content=\"connect-src 'none'\">"
                                : "";
    if (path == "/load.html") {
      const std::string page =
          "<!doctype html><html><body><script>addEventListener('load', () => "
          "window.__TRELLIS_INTERNALS__.invoke('report', performance.now()));</script></body></html>";
      return {200, "text/html", std::vector<std::uint8_t>(page.begin(), page.end())};
    }
    const std::string page = "<!doctype html><html><head>" + csp + "</head><body><script>" +
                             "window.call = () => window.__TRELLIS_INTERNALS__.invoke('my_custom_command');" +
                             "window.report = (ms) => window.__TRELLIS_INTERNALS__.invoke('report', ms);" +
                             std::string(kBatchScript) + "</script></body></html>";
    return {200, "text/html", std::vector<std::uint8_t>(page.begin(), page.end())};
  }
};

trellis::backend::Backend* g_backend = nullptr;

// A window on one of BenchHost's pages, with the bridge script.
trellis::backend::WindowSpec bench_window(trellis::backend::WindowId id, const std::string& page) {
  static const trellis::app::WindowConfig config = [] {
    trellis::app::WindowConfig made;
    made.title = "bench";
    return made;
  }();
  trellis::backend::WindowSpec blueprint;
  blueprint.id = id;
  blueprint.config = &config;
  blueprint.webview_label = "main";
  blueprint.app_identifier = "com.example.desktop-bench";
  blueprint.start_url = "trellis://localhost/" + page;
  blueprint.init_scripts = {trellis::app::bridge_script_with_key(kKey)};
  return blueprint;
}

void trellis_round_trip(benchmark::State& state, const char* page) {
  auto window = std::move(g_backend->create_window(bench_window(1, page))).value();
  if (!settle([&] { window->evaluate_script("window.batch && window.batch(1)"); })) {
    state.SkipWithError("the page did not answer");
    return;
  }
  double total_ms = 0;
  for (auto _ : state) {
    g_reported_ms.reset();
    window->evaluate_script("window.batch(" + std::to_string(kBatch) + ")");
    wait_for_report();
    state.SetIterationTime(*g_reported_ms / 1000.0);
    total_ms += *g_reported_ms;
  }
  report_per_call(state, total_ms);
}

// A new window to its page's load event (the page reports it).
void BM_TrellisWindowToLoad(benchmark::State& state) {
  const trellis::backend::WindowSpec blueprint = bench_window(2, "load.html");
  for (auto _ : state) {
    g_reported_ms.reset();
    const auto start = std::chrono::steady_clock::now();
    auto window = std::move(g_backend->create_window(blueprint)).value();
    wait_for_report();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_TrellisPostedMessage(benchmark::State& state) { trellis_round_trip(state, "posted.html"); }
void BM_TrellisRequest(benchmark::State& state) { trellis_round_trip(state, "request.html"); }

// --- bare WebKitGTK ------------------------------------------------------

void bare_scheme(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  std::string body = "null";
  const char* type = "application/json";
  if (path == "/page.html") {
    body = "<!doctype html><html><body><script>"
           "window.call = () => fetch('bare://localhost/call', {method: 'POST', body: '{}'}).then(r => r.text());"
           "window.post = () => window.webkit.messageHandlers.bare.postMessage('call');"
           "window.report = (ms) => window.webkit.messageHandlers.bare.postMessage('report:' + ms);" +
           std::string(kBatchScript) + "</script></body></html>";
    type = "text/html";
  }
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean bare_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  gchar* text = jsc_value_to_string(value);
  if (g_str_has_prefix(text, "report:")) g_reported_ms = std::stod(text + 7);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "null");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_free(text);
  return TRUE;
}

struct BareView {
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
};

BareView& bare_view() {
  static BareView bare = [] {
    BareView made;
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, "bare", &bare_scheme, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context),
                                                                "bare");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(&bare_message), nullptr);
    made.view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    made.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(made.window), GTK_WIDGET(made.view));
    gtk_widget_show_all(made.window);
    webkit_web_view_load_uri(made.view, "bare://localhost/page.html");
    return made;
  }();
  return bare;
}

void bare_round_trip(benchmark::State& state, const char* call) {
  BareView& bare = bare_view();
  const std::string choose = std::string("window.batch && (window.call = ") + call + ", window.batch(1))";
  if (!settle([&] {
        webkit_web_view_evaluate_javascript(bare.view, choose.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
      })) {
    state.SkipWithError("the page did not answer");
    return;
  }
  const std::string run = "window.batch(" + std::to_string(kBatch) + ")";
  double total_ms = 0;
  for (auto _ : state) {
    g_reported_ms.reset();
    webkit_web_view_evaluate_javascript(bare.view, run.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    wait_for_report();
    state.SetIterationTime(*g_reported_ms / 1000.0);
    total_ms += *g_reported_ms;
  }
  report_per_call(state, total_ms);
}

void bare_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) g_reported_ms = 0.0;
}

// A new bare view to its load-finished, on the same page.
void BM_BareWindowToLoad(benchmark::State& state) {
  BareView& bare = bare_view();
  WebKitWebContext* context = webkit_web_view_get_context(bare.view);
  for (auto _ : state) {
    g_reported_ms.reset();
    const auto start = std::chrono::steady_clock::now();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    g_signal_connect(view, "load-changed", G_CALLBACK(&bare_load_changed), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/page.html");
    wait_for_report();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    gtk_widget_destroy(window);
  }
}

void BM_BareScriptMessageReply(benchmark::State& state) { bare_round_trip(state, "window.post"); }
void BM_BareSchemeFetch(benchmark::State& state) {
  bare_round_trip(state, "() => fetch('bare://localhost/call', {method: 'POST', body: '{}'}).then(r => r.text())");
}

BENCHMARK(BM_BareWindowToLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TrellisWindowToLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BareScriptMessageReply)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_TrellisPostedMessage)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_BareSchemeFetch)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_TrellisRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SessionOptions options;
  options.tray = TrayHost::kNone;
  options.window_manager = false;
  DesktopSession session(options);
  if (!session.ready()) {
    std::fprintf(stderr, "desktop session: %s\n", session.error().c_str());
    return 1;
  }
  auto backend = trellis::backend::make_backend();
  if (!backend) return 1;
  g_backend = backend.value().get();
  // The benchmarks run inside the loop: the backend's host is set and the
  // GLib context is iterated by hand.
  struct Runner final : BenchHost {
    void on_ready() override {
      benchmark::RunSpecifiedBenchmarks();
      g_backend->stop();
    }
  } runner;
  g_backend->run(runner);
  return 0;
}
