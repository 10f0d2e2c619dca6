// The event-loop core on the headless backend: page calls through
// handle_page_command, posted messages, and tray events from raw input.
//   app_bench [--benchmark_repetitions=N --benchmark_report_aggregates_only=true]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "context/generate_app_context.h"
#include "src/lib/dispatch_command.h"
#include "src/lib/setup_shell.h"
#include "trellis/app/app_state.h"
#include "trellis/app/application.h"
#include "trellis/app/page_command.h"
#include "trellis/backend/headless/headless_backend.h"
#include "trellis/base/print.h"
#include "trellis/plugins/core_plugins.h"
#include "trellis/plugins/image_resource.h"
#include "trellis/plugins/menu_model.h"

namespace {

namespace app = trellis::app;
namespace headless = trellis::backend::headless;
using trellis::backend::PageCallMessage;

// The product's application on the headless backend, set up and idle.
struct BenchApp {
  // Builds the product's application on the headless backend with the core plug-ins, the product's
  // command table, the notification plug-in and the product's setup step. The backend pointer is
  // fetched only after the build. Run-until-idle is switched on before the first drive_event_loop
  // so that call runs the setup and returns. Benchmarks that need the loop to run until an
  // explicit stop switch it off and then back on.
  BenchApp() {
    app::AppBuilder builder = app::new_app_builder();
    builder.core_plugins = trellis::plugins::make_core_plugins();
    app::set_command_table(builder, &quillmoor::dispatch_command);
    app::add_builder_plugin(builder.plugin_list, trellis::plugins::make_notification_plugin());
    app::set_setup_step(builder, &quillmoor::setup_shell);
    // The build result is taken with value(), so construction goes on only as if the build
    // succeeded.
    application.emplace(std::move(app::build_application(std::move(builder), quillmoor::generate_app_context())).value());
    backend = headless::active_backend();
    backend->set_run_until_idle(true);
    app::drive_event_loop(*application);
  }
  std::optional<app::Application> application;
  headless::HeadlessBackend* backend;
};

// A function-local static, built on the first call by any benchmark and shared by all of them.
// Whatever one benchmark adds (listeners, resources, the tray icon) is still there for the ones
// after it.
BenchApp& bench_app() {
  static BenchApp instance;
  return instance;
}

// Standard output and error to /dev/null while a benchmark runs.
class QuietOutput {
 public:
  // Both C++ and C buffers are flushed first so text written earlier reaches the real output. dup
  // keeps the original descriptors 1 and 2, dup2 points both at /dev/null, and the extra /dev/null
  // descriptor is closed because 1 and 2 now refer to it.
  QuietOutput() {
    std::cout.flush();
    std::fflush(nullptr);
    saved_out_ = ::dup(1);
    saved_err_ = ::dup(2);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::close(null);
  }
  // Puts the saved descriptors back on 1 and 2, then closes the saved copies.
  ~QuietOutput() {
    ::dup2(saved_out_, 1);
    ::dup2(saved_err_, 2);
    ::close(saved_out_);
    ::close(saved_err_);
  }

 private:
  // Duplicates of the original standard output and error, held from construction to destruction.
  int saved_out_, saved_err_;
};

// A fresh sink goes with each call. Touching the reply's JSON data keeps the reply from being
// optimised away.
class KeepingSink final : public trellis::backend::ReplySink {
 public:
  void deliver(const trellis::backend::CommandReply& reply) override { benchmark::DoNotOptimize(reply.json.data()); }
};

// Every call built here targets window and web view "main", with callback id 1 and error id 2.
// Only command, caller and key vary.
PageCallMessage call_of(std::string command, std::string caller, std::string key) {
  PageCallMessage call;
  call.command = std::move(command);
  call.invoke_key = std::move(key);
  call.window_label = call.webview_label = "main";
  call.caller_url = std::move(caller);
  call.callback_id = 1;
  call.error_id = 2;
  return call;
}

// The handle is taken once, outside the timed loop. Output stays silenced for the whole run, so
// commands that print write to /dev/null. Each iteration passes the same prototype with a new
// sink.
void run_page_call(benchmark::State& state, const PageCallMessage& prototype) {
  BenchApp& bench = bench_app();
  trellis::ApplicationHandle handle = bench.application->handle();
  QuietOutput quiet;
  for (auto _ : state) {
    app::handle_page_command(handle, prototype, std::make_unique<KeepingSink>());
  }
}

// The floor under the two calls that write a line: one line to /dev/null.
void BM_PrintLineToDevNull(benchmark::State& state) {
  QuietOutput quiet;
  // Measures only the print of one line while output is silenced, as the floor for the commands
  // that print.
  for (auto _ : state) trellis::print_line("I was invoked from JavaScript!");
}
BENCHMARK(BM_PrintLineToDevNull);

// An admitted call, using the application's own page URL and the application's real invoke key.
void BM_AdmittedLocalCustomCommand(benchmark::State& state) {
  run_page_call(state, call_of("my_custom_command", "trellis://localhost/index.html",
                               bench_app().application->handle().state().invoke_key));
}
BENCHMARK(BM_AdmittedLocalCustomCommand);

// The real key, but a remote caller URL, for a plug-in command.
void BM_RefusedRemotePluginCall(benchmark::State& state) {
  run_page_call(state, call_of("plugin:window|title", "http://elsewhere.example/page",
                               bench_app().application->handle().state().invoke_key));
}
BENCHMARK(BM_RefusedRemotePluginCall);

void BM_WrongInvokeKey(benchmark::State& state) {
  // Flipping the lowest bit of the last character makes the key differ from the real one in
  // exactly one character. This needs a non-empty invoke key.
  std::string wrong = bench_app().application->handle().state().invoke_key;
  wrong.back() ^= 1;
  run_page_call(state, call_of("my_custom_command", "trellis://localhost/", wrong));
}
BENCHMARK(BM_WrongInvokeKey);

// A granted query of a core plug-in from the application's own page, answer
// included.
void BM_GrantedWindowTitle(benchmark::State& state) {
  run_page_call(state, call_of("plugin:window|title", "trellis://localhost/index.html",
                               bench_app().application->handle().state().invoke_key));
}
BENCHMARK(BM_GrantedWindowTitle);

// One emit of a 100 KB payload to 1 and to 2,000 listeners of one page,
// through event|emit. The headless web view keeps every script it runs,
// hence the bounded iterations.
void BM_EmitTo(benchmark::State& state) {
  // Listener registration runs before the timed loop, so only the emit is measured. Handler ids
  // run from 1 to n.
  BenchApp& bench = bench_app();
  trellis::ApplicationHandle handle = bench.application->handle();
  const std::string key = handle.state().invoke_key;
  // The event name carries the listener count, so the 1-listener and 2,000-listener runs on the
  // shared application never see each other's listeners.
  const std::string event = "bench:emit-" + std::to_string(state.range(0));
  for (std::int64_t handler = 1; handler <= state.range(0); ++handler) {
    PageCallMessage listen = call_of("plugin:event|listen", "trellis://localhost/index.html", key);
    listen.arguments =
        PageCallMessage::Json{"{\"event\":\"" + event + "\",\"handler\":" + std::to_string(handler) + "}"};
    app::handle_page_command(handle, listen, std::make_unique<KeepingSink>());
  }
  PageCallMessage emit = call_of("plugin:event|emit", "trellis://localhost/index.html", key);
  // The payload is 100 * 1024 = 102,400 'x' characters inside a JSON string, built once outside
  // the timed loop.
  emit.arguments = PageCallMessage::Json{"{\"event\":\"" + event + "\",\"payload\":\"" +
                                         std::string(100 * 1024, 'x') + "\"}"};
  run_page_call(state, emit);
}
BENCHMARK(BM_EmitTo)->Arg(1)->Arg(2000)->Iterations(200)->Unit(benchmark::kMicrosecond);

// The pixels of a 512 x 512 picture through image|rgba, against a copy of
// the same bytes.
constexpr std::size_t kPictureSide = 512;

void BM_ImageRgba512(benchmark::State& state) {
  BenchApp& bench = bench_app();
  trellis::ApplicationHandle handle = bench.application->handle();
  // Static, so the picture is added to the resource table once and its id is reused by every later
  // run of this benchmark.
  static std::optional<std::uint32_t> rid;
  if (!rid) {
    // 512 * 512 * 4 = 1,048,576 bytes. Byte i holds (i * 7) truncated to 8 bits, so the content is
    // not uniform.
    std::vector<std::uint8_t> pixels(kPictureSide * kPictureSide * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
    auto image = app::RgbaImage::owned(std::move(pixels), kPictureSide, kPictureSide);
    auto picture = std::make_shared<trellis::plugins::ImageResource>(std::move(image).value());
    rid = handle.state().resources.add(std::move(picture)).value();
  }
  PageCallMessage call = call_of("plugin:image|rgba", "trellis://localhost/index.html", handle.state().invoke_key);
  call.arguments = PageCallMessage::Json{"{\"rid\":" + std::to_string(*rid) + "}"};
  run_page_call(state, call);
  // Throughput counts the raw pixel bytes, 1,048,576 per iteration, so it compares directly with
  // the memcpy baseline below.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPictureSide * kPictureSide * 4));
}
BENCHMARK(BM_ImageRgba512);

void BM_MemcpyOf512Picture(benchmark::State& state) {
  std::vector<std::uint8_t> from(kPictureSide * kPictureSide * 4, 7);
  for (auto _ : state) {
    // Each iteration allocates a fresh zeroed string and copies into it, so the allocation is
    // timed along with the copy.
    std::string to(from.size(), '\0');
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * from.size()));
}
BENCHMARK(BM_MemcpyOf512Picture);

// One producer thread posts while the loop drains on this (the main) thread.
void BM_PostedMessagesFromOneProducer(benchmark::State& state) {
  BenchApp& bench = bench_app();
  trellis::ApplicationHandle handle = bench.application->handle();
  constexpr int kPosts = 2'000'000;
  // With run-until-idle off, drive_event_loop keeps running until the producer's last message
  // calls stop. That message is posted after all 2,000,000 counting messages.
  bench.backend->set_run_until_idle(false);
  std::int64_t posted = 0;
  for (auto _ : state) {
    // Only the handlers touch this counter, and they run on the thread driving the loop, so it is
    // a plain long. A count other than kPosts after the loop ends marks the run as failed.
    long handled = 0;
    std::thread producer([&] {
      for (int i = 0; i < kPosts; ++i) (void)app::post_to_event_loop(handle, [&handled] { ++handled; });
      (void)app::post_to_event_loop(handle, [&] { handle.state().backend->stop(); });
    });
    app::drive_event_loop(*bench.application);
    producer.join();
    if (handled != kPosts) state.SkipWithError("messages lost");
    // Summed over iterations for the items-per-second figure.
    posted += kPosts;
  }
  // Restored so later benchmarks drive the loop until idle again.
  bench.backend->set_run_until_idle(true);
  state.SetItemsProcessed(posted);
}
BENCHMARK(BM_PostedMessagesFromOneProducer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The process's CPU time while the loop waits for 200 ms with nothing to do.
void BM_IdleLoopCpu(benchmark::State& state) {
  BenchApp& bench = bench_app();
  trellis::ApplicationHandle handle = bench.application->handle();
  // Run-until-idle is off so the loop waits for work until the waker's stop arrives about 200 ms
  // later.
  bench.backend->set_run_until_idle(false);
  double percent = 0;
  for (auto _ : state) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    auto start = std::chrono::steady_clock::now();
    std::thread waker([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      (void)app::post_to_event_loop(handle, [&] { handle.state().backend->stop(); });
    });
    app::drive_event_loop(*bench.application);
    waker.join();
    ::getrusage(RUSAGE_SELF, &after);
    auto cpu = [](const rusage& r) {
      // User plus system time in microseconds: seconds times 1e6 plus the microsecond fields.
      return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e6 + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
    };
    double wall = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    // CPU microseconds over wall microseconds as a percentage. For example, 2,000 µs of CPU over
    // 200,000 µs of wall gives 1.0. Each iteration overwrites the value, so the counter reports
    // the last of the three.
    percent = 100.0 * (cpu(after) - cpu(before)) / wall;
  }
  bench.backend->set_run_until_idle(true);
  state.counters["cpu_percent"] = percent;
}
BENCHMARK(BM_IdleLoopCpu)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A raw tray input injected, made into an event, posted and handed to a
// listener that does nothing.
void BM_TrayEventFromRawInput(benchmark::State& state) {
  BenchApp& bench = bench_app();
  trellis::ApplicationHandle handle = bench.application->handle();
  // Static, so the icon is built once and reused by repeated runs of this benchmark.
  static std::optional<app::TrayIconHandle> quiet_icon;
  if (!quiet_icon) {
    app::TrayIconBuilder builder = app::new_tray_icon_builder();
    builder.tray_listener = [](const app::TrayIconHandle&, app::TrayEvent event) {
      benchmark::DoNotOptimize(event.position.x);
    };
    quiet_icon = app::build_tray_icon(std::move(builder), handle).value();
  }
  const std::string id = quiet_icon->id();
  // A middle-button press at (801, 1), inside the 24 x 24 icon rectangle whose corner is at (800,
  // 0).
  trellis::backend::TrayInput input{trellis::backend::TrayInput::Kind::kButtonDown,
                                    trellis::backend::MouseButton::kMiddle, trellis::backend::PhysicalPoint{801, 1},
                                    trellis::backend::PhysicalRect{800, 0, 24, 24}};
  for (auto _ : state) {
    // Run-until-idle is on here, so each drive_event_loop returns after the injected input has
    // become an event and reached the listener.
    bench.backend->inject_tray_input(id, input);
    app::drive_event_loop(*bench.application);
  }
}
BENCHMARK(BM_TrayEventFromRawInput);

}  // namespace

// The walks that check a menu graph whose items sit in several menus: each
// level holds `width` submenus that each hold the whole level below. Shown
// as a tree it would have width^levels entries; the walks stay linear in the
// graph, and the count stops just past the bound.
void BM_MenuWalksOfASharedGraph(benchmark::State& state) {
  using trellis::plugins::MenuNode;
  const auto width = static_cast<std::size_t>(state.range(0));
  const auto levels = static_cast<std::size_t>(state.range(1));
  // level holds the nodes of the depth just built. Depth 0 nodes are items with no children. Each
  // node above holds a copy of the whole previous level. For {6, 8} that is 48 nodes and 6^8 =
  // 1,679,616 entries as a tree.
  std::vector<std::shared_ptr<MenuNode>> level;
  std::vector<std::shared_ptr<MenuNode>> all;
  for (std::size_t depth = 0; depth < levels; ++depth) {
    std::vector<std::shared_ptr<MenuNode>> next;
    for (std::size_t i = 0; i < width; ++i) {
      auto node = std::make_shared<MenuNode>(depth == 0 ? MenuNode::Kind::kItem : MenuNode::Kind::kSubmenu, "", "");
      // A vector copy of shared pointers, so all width nodes of a depth share the same children.
      node->items = level;
      next.push_back(node);
      all.push_back(node);
    }
    level = std::move(next);
  }
  MenuNode top(MenuNode::Kind::kMenu, "", "");
  // The top menu holds the last level; all.front() is a depth-0 item, the deepest kind.
  top.items = level;
  for (auto _ : state) {
    // A new walk is made inside the timed loop, so its construction is timed with the three walks.
    trellis::plugins::MenuWalk walk;
    benchmark::DoNotOptimize(walk.entries(top));
    benchmark::DoNotOptimize(walk.height(top));
    benchmark::DoNotOptimize(walk.holds(top, *all.front()));
  }
}
BENCHMARK(BM_MenuWalksOfASharedGraph)->Args({3, 13})->Args({6, 8})->Args({64, 16});

BENCHMARK_MAIN();
