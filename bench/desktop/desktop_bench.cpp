// Bridge round trips and a new window to its page's load, trellis's GTK backend against a bare WebKitGTK view in
// the same process, on a private X11 desktop.
//
// A round-trip benchmark keeps one trellis window and one bare window of the same size open and, in each iteration,
// runs a batch of calls in each, the order alternating, so that a load that comes and goes on the machine falls on
// both sides alike. The bare side sends what the bridge sends (a message of the same text, a request with the same
// headers and body) and gets an answer of the same size; both hosts answer at once. Counters: the median per-call
// microseconds of each side over the iterations, and the median of the per-iteration ratios.
//
//   desktop_bench [--benchmark_filter=...] [--benchmark_repetitions=5]
//
// Without a repetition count the program runs five, interleaved, and reports their aggregates.

#include <benchmark/benchmark.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/desktop/bench_pages.h"
#include "tests/desktop/desktop_session.h"
#include "trellis/backend/backend.h"

namespace {

using namespace quillmoor::desktop_test;
using namespace quillmoor::desktop_bench;

constexpr int kBatch = 100;
constexpr int kPairs = 24;

std::optional<double> g_reported_ms;

void wait_for_report() {
  while (!g_reported_ms) g_main_context_iteration(nullptr, TRUE);
}

// Runs the loop for `ms` milliseconds.
void pump_for(guint ms) {
  bool due = false;
  g_timeout_add(ms, [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &due);
  while (!due) g_main_context_iteration(nullptr, TRUE);
}

// A page that runs batches: `evaluate` runs a script in it.
struct Side {
  std::function<void(const std::string&)> evaluate;

  // Asks for one-call batches until the page answers: it has loaded and the
  // bridge has chosen its transport. Gives up after a minute.
  bool settle() const {
    g_reported_ms.reset();
    for (int tries = 0; tries < 600 && !g_reported_ms; ++tries) {
      evaluate("window.batch && window.batch(1)");
      pump_for(100);
    }
    return g_reported_ms.has_value();
  }
  double batch_ms() const {
    g_reported_ms.reset();
    evaluate("window.batch(" + std::to_string(kBatch) + ")");
    wait_for_report();
    return *g_reported_ms;
  }
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void compare_round_trips(benchmark::State& state, const Side& bare, const Side& trellis) {
  if (!bare.settle() || !trellis.settle()) {
    state.SkipWithError("a page did not answer");
    return;
  }
  std::vector<double> bare_ms;
  std::vector<double> trellis_ms;
  std::vector<double> ratios;
  for (auto _ : state) {
    const bool bare_first = bare_ms.size() % 2 == 0;
    const double first = (bare_first ? bare : trellis).batch_ms();
    const double second = (bare_first ? trellis : bare).batch_ms();
    bare_ms.push_back(bare_first ? first : second);
    trellis_ms.push_back(bare_first ? second : first);
    ratios.push_back(trellis_ms.back() / bare_ms.back());
    state.SetIterationTime(trellis_ms.back() / 1000.0);
  }
  state.counters["bare_us"] = median(bare_ms) * 1000.0 / kBatch;
  state.counters["trellis_us"] = median(trellis_ms) * 1000.0 / kBatch;
  state.counters["ratio"] = median(ratios);
}

// --- trellis -----------------------------------------------------------

class BenchHost : public PageHost {
 public:
  void on_ready() override {}
  void on_report(double ms) override { g_reported_ms = ms; }
};

trellis::backend::Backend* g_backend = nullptr;

// --- bare WebKitGTK ------------------------------------------------------

void bare_scheme(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const bool is_page = path == "/page.html";
  const std::string body = is_page ? bare_page() : "null";
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_content_type(response, is_page ? "text/html" : "application/json");
  if (!is_page) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "application/json");
    soup_message_headers_append(headers, "Trellis-Response", "ok");
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean bare_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  gchar* text = jsc_value_to_string(value);
  if (g_str_has_prefix(text, "report:")) g_reported_ms = std::stod(text + 7);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), R"({"ok":true,"payload":null})");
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
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(&bare_message), nullptr);
    made.view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    made.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(made.window), kPageWidth, kPageHeight);
    gtk_container_add(GTK_CONTAINER(made.window), GTK_WIDGET(made.view));
    gtk_widget_show_all(made.window);
    webkit_web_view_load_uri(made.view, "bare://localhost/page.html");
    return made;
  }();
  return bare;
}

Side bare_side(const char* call) {
  const std::string choose = std::string("window.call = ") + call + ";";
  return Side{[choose](const std::string& script) {
    const std::string text = choose + script;
    webkit_web_view_evaluate_javascript(bare_view().view, text.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }};
}

// --- the benchmarks ------------------------------------------------------

void trellis_against_bare(benchmark::State& state, const char* trellis_page, const char* bare_call) {
  auto window = std::move(g_backend->create_window(trellis_window(1, trellis_page))).value();
  const Side trellis{[&](const std::string& script) { window->evaluate_script(script); }};
  compare_round_trips(state, bare_side(bare_call), trellis);
}

void BM_PostedMessage(benchmark::State& state) { trellis_against_bare(state, "/posted.html", "window.post"); }
void BM_Request(benchmark::State& state) { trellis_against_bare(state, "/request.html", "window.request"); }

// A new window to its page's load event (the page reports it).
void BM_TrellisWindowToLoad(benchmark::State& state) {
  const trellis::backend::WindowSpec blueprint = trellis_window(2, "/load.html");
  for (auto _ : state) {
    g_reported_ms.reset();
    const auto start = std::chrono::steady_clock::now();
    auto window = std::move(g_backend->create_window(blueprint)).value();
    wait_for_report();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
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
    gtk_window_set_default_size(GTK_WINDOW(window), kPageWidth, kPageHeight);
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

// --- peak memory, one process per window ---------------------------------

struct Peaks {
  double ui_mib = 0;
  double web_mib = 0;
  double network_mib = 0;
};

// Runs the probe in `mode` and reads its peaks; empty when it failed.
std::optional<Peaks> probe_peaks(const char* mode) {
  const CommandOutput run = run_command({QUILLMOOR_RSS_PROBE, std::string("--mode=") + mode});
  long ui = 0;
  long web = 0;
  long network = 0;
  if (run.status != 0 ||
      std::sscanf(run.out.c_str(), "ui_hwm_kib=%ld web_hwm_kib=%ld network_hwm_kib=%ld", &ui, &web, &network) != 3) {
    return std::nullopt;
  }
  return Peaks{ui / 1024.0, web / 1024.0, network / 1024.0};
}

// Peak resident size of the UI process (and of its web content and network
// processes) after the page's load, a bare WebKitGTK program against trellis's
// backend on the same page and window size; the two run in alternating order.
void BM_PeakRss(benchmark::State& state) {
  std::vector<Peaks> bare;
  std::vector<Peaks> trellis;
  for (auto _ : state) {
    const bool bare_first = bare.size() % 2 == 0;
    const auto first = probe_peaks(bare_first ? "bare" : "trellis");
    const auto second = probe_peaks(bare_first ? "trellis" : "bare");
    if (!first || !second) {
      state.SkipWithError("the memory probe failed");
      return;
    }
    bare.push_back(bare_first ? *first : *second);
    trellis.push_back(bare_first ? *second : *first);
  }
  auto median_of = [](const std::vector<Peaks>& runs, double Peaks::*field) {
    std::vector<double> values;
    for (const Peaks& run : runs) values.push_back(run.*field);
    return median(std::move(values));
  };
  state.counters["bare_ui_MiB"] = median_of(bare, &Peaks::ui_mib);
  state.counters["trellis_ui_MiB"] = median_of(trellis, &Peaks::ui_mib);
  state.counters["ui_excess_MiB"] = median_of(trellis, &Peaks::ui_mib) - median_of(bare, &Peaks::ui_mib);
  state.counters["bare_web_MiB"] = median_of(bare, &Peaks::web_mib);
  state.counters["trellis_web_MiB"] = median_of(trellis, &Peaks::web_mib);
  state.counters["bare_net_MiB"] = median_of(bare, &Peaks::network_mib);
  state.counters["trellis_net_MiB"] = median_of(trellis, &Peaks::network_mib);
}

BENCHMARK(BM_BareWindowToLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TrellisWindowToLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PostedMessage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kPairs);
BENCHMARK(BM_Request)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kPairs);
BENCHMARK(BM_PeakRss)->Unit(benchmark::kMillisecond)->Iterations(2);

bool has_flag(int argc, char** argv, std::string_view name) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with(name)) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  if (!has_flag(argc, argv, "--benchmark_repetitions")) {
    args.insert(args.end(), {repetitions.data(), interleave.data(), aggregates.data()});
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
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
