// The client on the desktop against a bare WebKitGTK view in the same process, on a private X11 desktop: calls of
// growing size on both bridge transports, a new window to its page's load, an emit to many listeners, and, one
// process per run, peak memory after a load and around a 100 MB byte body.
//
// The client's side is the client itself (bench_app.h): each call passes the key check, the access decision and the
// plug-in, and is answered by plugin:app|version. The bare side sends what the bridge sends (a message of the same
// text, a request with the same headers and body), reads it whole and gets an answer of the same text. A round-trip
// benchmark keeps one window of each open and, in each iteration, runs a batch of calls in each, the order
// alternating, so that a load that comes and goes on the machine falls on both sides alike. Counters: the median
// per-call microseconds of each side over the iterations, and the median of the per-iteration ratios.
//
//   desktop_bench [--benchmark_filter=...] [--benchmark_repetitions=5]
//
// Without a repetition count the program runs five, interleaved, and reports their aggregates.

#include <benchmark/benchmark.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/desktop/bare_view.h"
#include "bench/desktop/bench_app.h"
#include "bench/desktop/bench_pages.h"
#include "bench/desktop/page_driver.h"
#include "tests/desktop/desktop_session.h"

namespace {

using namespace quillmoor::desktop_test;
using namespace quillmoor::desktop_bench;

constexpr int kPairs = 24;
constexpr int kSizePairs = 12;

trellis::ApplicationHandle* g_client = nullptr;

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Calls per batch: fewer as they grow, so that a batch takes a similar time.
int batch_for(std::size_t size) { return static_cast<int>(std::clamp<std::size_t>((8u << 20) / size, 8, 100)); }

struct Paired {
  double base_us = 0;  // per call, the median over the iterations
  double other_us = 0;
  double ratio = 0;  // the median of the per-iteration ratios, other / base
};

// Runs batches of `count` calls in two pages in turn, alternating which goes first, so that a load that comes and
// goes on the machine falls on both alike.
Paired run_pairs(benchmark::State& state, const PageDriver& base, const PageDriver& other, int count) {
  const std::string batch = "window.batch(" + std::to_string(count) + ")";
  std::vector<double> base_ms;
  std::vector<double> other_ms;
  std::vector<double> ratios;
  for (auto _ : state) {
    const bool base_first = base_ms.size() % 2 == 0;
    const double first = (base_first ? base : other).run(batch);
    const double second = (base_first ? other : base).run(batch);
    base_ms.push_back(base_first ? first : second);
    other_ms.push_back(base_first ? second : first);
    ratios.push_back(other_ms.back() / base_ms.back());
    state.SetIterationTime(other_ms.back() / 1000.0);
  }
  return {median(base_ms) * 1000.0 / count, median(other_ms) * 1000.0 / count, median(ratios)};
}

// The bare page against the client's, after `prepare` in both.
void compare(benchmark::State& state, const PageDriver& bare, const PageDriver& client, const std::string& prepare,
             int count) {
  if (!bare.settle() || !client.settle()) {
    state.SkipWithError("a page did not answer");
    return;
  }
  bare.run(prepare + "window.report(0)");
  client.run(prepare + "window.report(0)");
  const Paired paired = run_pairs(state, bare, client, count);
  state.counters["bare_us"] = paired.base_us;
  state.counters["client_us"] = paired.other_us;
  state.counters["ratio"] = paired.ratio;
}

PageDriver bare_driver(const BareWindow& bare, const char* call) {
  const std::string choose = std::string("window.call = ") + call + ";";
  WebKitWebView* view = bare.view;
  return PageDriver{[choose, view](const std::string& script) {
    const std::string text = choose + script;
    webkit_web_view_evaluate_javascript(view, text.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }};
}

PageDriver client_driver(const ClientWindow& window) {
  return PageDriver{[&window](const std::string& script) { window.evaluate(script); }};
}

// --- round trips -----------------------------------------------------------

// A call whose argument's JSON text is `size` bytes, by `transport`.
void BM_Call(benchmark::State& state, bool posted) {
  const auto size = static_cast<std::size_t>(state.range(0));
  static BareWindow bare = open_bare_window();
  ClientWindow window(*g_client, posted ? "/posted.html" : "/request.html");
  compare(state, bare_driver(bare, posted ? "window.post" : "window.request"), client_driver(window),
          "window.fill(" + std::to_string(size) + ");", batch_for(size));
}
void BM_PostedCall(benchmark::State& state) { BM_Call(state, true); }
void BM_RequestCall(benchmark::State& state) { BM_Call(state, false); }

// An emit to 2,000 listeners against one to a single listener, both on the client: per-emit time until every
// listener has run.
void BM_EmitTo2000Listeners(benchmark::State& state) {
  ClientWindow one(*g_client, "/request.html");
  ClientWindow many(*g_client, "/request.html");
  const PageDriver single = client_driver(one);
  const PageDriver crowd = client_driver(many);
  if (!single.settle() || !crowd.settle()) {
    state.SkipWithError("a page did not answer");
    return;
  }
  single.run("window.listen(1)");
  crowd.run("window.listen(2000)");
  const Paired paired = run_pairs(state, single, crowd, 20);
  state.counters["one_us"] = paired.base_us;
  state.counters["many_us"] = paired.other_us;
  state.counters["ratio"] = paired.ratio;
}

// --- start-up --------------------------------------------------------------

// A new client window to its page's load event (the page reports it).
void BM_ClientWindowToLoad(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ClientWindow window(*g_client, "/load.html");
    client_driver(window).run("");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

// A new bare window to its page's load event, on the same page.
void BM_BareWindowToLoad(benchmark::State& state) {
  bare_context();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    BareWindow bare = open_bare_window();
    bare_driver(bare, "window.post").run("");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    gtk_widget_destroy(bare.window);
  }
}

// --- peak memory, one process per run --------------------------------------

struct Probe {
  double ui_mib = 0;
  double web_mib = 0;
  double network_mib = 0;
  double ui_before_mib = 0;  // the UI process's resident size just before the call
  double call_ms = 0;
};

// Runs the probe in `mode` and reads what it printed; empty when it failed.
std::optional<Probe> run_probe(const std::string& mode) {
  const CommandOutput run = run_command({QUILLMOOR_RSS_PROBE, "--mode=" + mode});
  long ui = 0, web = 0, network = 0, before = 0;
  double call_ms = 0;
  if (run.status != 0 || std::sscanf(run.out.c_str(), "ui_hwm_kib=%ld web_hwm_kib=%ld network_hwm_kib=%ld "
                                                      "ui_before_kib=%ld call_ms=%lf",
                                     &ui, &web, &network, &before, &call_ms) != 5) {
    std::fprintf(stderr, "probe %s: status %d: %s\n", mode.c_str(), run.status, run.out.c_str());
    return std::nullopt;
  }
  return Probe{ui / 1024.0, web / 1024.0, network / 1024.0, before / 1024.0, call_ms};
}

double median_of(const std::vector<Probe>& runs, double Probe::*field) {
  std::vector<double> values;
  for (const Probe& run : runs) values.push_back(run.*field);
  return median(std::move(values));
}

// Runs both probes `mode` in alternating order.
bool probe_pairs(benchmark::State& state, const std::string& mode, std::vector<Probe>& bare,
                 std::vector<Probe>& client) {
  for (auto _ : state) {
    const bool bare_first = bare.size() % 2 == 0;
    const auto first = run_probe((bare_first ? "bare" : "client") + mode);
    const auto second = run_probe((bare_first ? "client" : "bare") + mode);
    if (!first || !second) {
      state.SkipWithError("the memory probe failed");
      return false;
    }
    bare.push_back(bare_first ? *first : *second);
    client.push_back(bare_first ? *second : *first);
  }
  return true;
}

// Peak resident size of the UI process (and of its web content and network processes) after the page's load.
void BM_PeakRss(benchmark::State& state) {
  std::vector<Probe> bare;
  std::vector<Probe> client;
  if (!probe_pairs(state, "", bare, client)) return;
  state.counters["bare_ui_MiB"] = median_of(bare, &Probe::ui_mib);
  state.counters["client_ui_MiB"] = median_of(client, &Probe::ui_mib);
  state.counters["ui_ratio"] = median_of(client, &Probe::ui_mib) / median_of(bare, &Probe::ui_mib);
  state.counters["bare_web_MiB"] = median_of(bare, &Probe::web_mib);
  state.counters["client_web_MiB"] = median_of(client, &Probe::web_mib);
  state.counters["bare_net_MiB"] = median_of(bare, &Probe::network_mib);
  state.counters["client_net_MiB"] = median_of(client, &Probe::network_mib);
}

// One posted call of 100 MB of bytes (image|from_bytes; no picture, so answered with an error): its time, and the
// UI process's peak over its resident size before the call.
void BM_ByteBody100MB(benchmark::State& state) {
  std::vector<Probe> bare;
  std::vector<Probe> client;
  if (!probe_pairs(state, "-bytes", bare, client)) return;
  auto growth = [](const std::vector<Probe>& runs) {
    std::vector<double> values;
    for (const Probe& run : runs) values.push_back(run.ui_mib - run.ui_before_mib);
    return median(std::move(values));
  };
  state.counters["bare_ms"] = median_of(bare, &Probe::call_ms);
  state.counters["client_ms"] = median_of(client, &Probe::call_ms);
  state.counters["time_ratio"] = median_of(client, &Probe::call_ms) / median_of(bare, &Probe::call_ms);
  state.counters["bare_peak_growth_MiB"] = growth(bare);
  state.counters["client_peak_growth_MiB"] = growth(client);
  state.counters["client_growth_per_body"] = growth(client) / (100e6 / (1 << 20));
}

BENCHMARK(BM_BareWindowToLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ClientWindowToLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PostedCall)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kPairs);
BENCHMARK(BM_RequestCall)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kPairs);
BENCHMARK(BM_PostedCall)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(kSizePairs);
BENCHMARK(BM_RequestCall)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(kSizePairs);
BENCHMARK(BM_EmitTo2000Listeners)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kSizePairs);
BENCHMARK(BM_PeakRss)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ByteBody100MB)->Unit(benchmark::kMillisecond)->Iterations(2);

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
  // The benchmarks run inside the client's loop, which they iterate by hand.
  return run_client([](trellis::ApplicationHandle& client) {
    g_client = &client;
    benchmark::RunSpecifiedBenchmarks();
    g_client = nullptr;
  });
}
