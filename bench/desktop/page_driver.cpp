/*
 * Waits in the GLib main loop for page reports: note_report stores the latest in a file-wide
 * optional, which settle and run clear before polling for it.
 */
#include "bench/desktop/page_driver.h"

#include <glib.h>

namespace quillmoor::desktop_bench {
namespace {

std::optional<double> g_reported_ms;

}  // namespace

void note_report(double ms) { g_reported_ms = ms; }

void pump_for(unsigned ms) {
  bool due = false;
  g_timeout_add(ms, [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &due);
  while (!due) g_main_context_iteration(nullptr, TRUE);
}

bool PageDriver::settle(const std::string& script) const {
  g_reported_ms.reset();
  // 600 tries of 100 ms give the one-minute limit, and the script is sent again on each try.
  for (int tries = 0; tries < 600 && !g_reported_ms; ++tries) {
    evaluate(script);
    pump_for(100);
  }
  return g_reported_ms.has_value();
}

double PageDriver::run(const std::string& script) const {
  g_reported_ms.reset();
  evaluate(script);
  while (!g_reported_ms) g_main_context_iteration(nullptr, TRUE);
  return *g_reported_ms;
}

}  // namespace quillmoor::desktop_bench
