// One window in a process of its own, to measure peak memory: either the client (bench_app.h) or a bare WebKitGTK
// view (bare_view.h). Once the page reports its load event and a short settle has passed, it prints the peak
// resident sizes and exits:
//
//   ui_hwm_kib=<this process> web_hwm_kib=<web content process> network_hwm_kib=<network process>
//   ui_before_kib=<this process's resident size before the call> call_ms=<the call's milliseconds>
//
// (a child that is not found reads 0). The -bytes modes make one posted call of 100 MB of bytes after the load;
// the others make none (0 and 0). desktop_bench starts it on its private desktop.
//
//   desktop_rss_probe --mode=bare|client|bare-bytes|client-bytes

#include <webkit2/webkit2.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "bench/desktop/bare_view.h"
#include "bench/desktop/bench_app.h"
#include "bench/desktop/page_driver.h"

namespace {

using namespace quillmoor::desktop_bench;

constexpr unsigned kSettleMs = 500;
constexpr long kByteBody = 100'000'000;

// A field of /proc/<pid>/status, in KiB; 0 when unreadable.
long status_kib(const std::string& pid, const std::string& field) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  }
  return 0;
}

std::string first_line(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The peak of the first direct child whose name starts with `name`.
long child_peak_kib(const std::string& name) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // stat is "<pid> (<name>) <state> <parent pid> ...", and the name may hold spaces.
    const std::string stat = first_line(entry.path() / "stat");
    const auto close = stat.rfind(')');
    char state = 0;
    int parent = 0;
    if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    if (parent != getpid()) continue;
    if (first_line(entry.path() / "comm").rfind(name, 0) == 0) return status_kib(pid, "VmHWM:");
  }
  return 0;
}

// Loads, settles, makes the call when asked, and prints the peaks.
void measure(const PageDriver& page, bool byte_body) {
  if (!page.settle("window.report(0)")) {
    std::fprintf(stderr, "desktop_rss_probe: the page did not load\n");
    return;
  }
  pump_for(kSettleMs);
  long before = 0;
  double call_ms = 0;
  if (byte_body) {
    page.run("window.fillBytes(" + std::to_string(kByteBody) + "); window.report(0)");
    before = status_kib("self", "VmRSS:");
    call_ms = page.run("window.batch(1)");
    pump_for(kSettleMs);
  }
  std::printf("ui_hwm_kib=%ld web_hwm_kib=%ld network_hwm_kib=%ld ui_before_kib=%ld call_ms=%f\n",
              status_kib("self", "VmHWM:"), child_peak_kib("WebKitWebProces"), child_peak_kib("WebKitNetworkP"),
              before, call_ms);
  std::fflush(stdout);
}

int run_client_probe(bool byte_body) {
  return run_client([byte_body](trellis::ApplicationHandle& app) {
    ClientWindow window(app, "/posted.html");
    measure(PageDriver{[&window](const std::string& script) { window.evaluate(script); }}, byte_body);
  });
}

int run_bare_probe(bool byte_body) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "desktop_rss_probe: cannot open the display\n");
    return 1;
  }
  BareWindow bare = open_bare_window();
  measure(PageDriver{[&bare](const std::string& script) {
            webkit_web_view_evaluate_javascript(bare.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                nullptr);
          }},
          byte_body);
  gtk_widget_destroy(bare.window);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 2 ? argv[1] : "";
  if (mode == "--mode=client") return run_client_probe(false);
  if (mode == "--mode=client-bytes") return run_client_probe(true);
  if (mode == "--mode=bare") return run_bare_probe(false);
  if (mode == "--mode=bare-bytes") return run_bare_probe(true);
  std::fprintf(stderr, "usage: desktop_rss_probe --mode=bare|client|bare-bytes|client-bytes\n");
  return 2;
}
