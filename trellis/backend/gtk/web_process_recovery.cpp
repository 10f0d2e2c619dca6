/*
 * Restarts a web view's content after its web process ends. Each end writes a line to standard
 * error. The view then reloads, or, once ends crowd together, loads a local page with a reload
 * button under the page's own address. recover_from_web_process_ends gives each view a heap
 * Recovery and ties it to the "web-process-terminated" signal, whose destroy notify frees it. The
 * Recovery keeps the times of recent ends so the handler can tell a single end from a loop.
 */
#include "trellis/backend/gtk/web_process_recovery.h"

#include <deque>
#include <memory>

#include "trellis/backend/gtk/c_entry.h"
#include "trellis/base/print.h"

namespace trellis::backend::gtk {
namespace {

// More ends than this within kQuickRepeat is a crash loop.
constexpr std::size_t kReloadsInARow = 3;
// The crash-loop window in monotonic microseconds, which is 30 seconds.
constexpr gint64 kQuickRepeat = 30 * G_USEC_PER_SEC;

struct Recovery {
  std::string window_label;
  // Oldest first, since times are pushed at the back and monotonic time does not go back; the
  // handler trims entries older than kQuickRepeat before it counts.
  std::deque<gint64> recent_ends;  // monotonic microseconds
};

// Destroy notify for the signal connection: the temporary unique_ptr deletes the Recovery when the
// connection goes away.
void delete_recovery(gpointer data, GClosure*) { std::unique_ptr<Recovery>(static_cast<Recovery*>(data)); }

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was ended by the application";
  }
  // Any reason value outside the three listed falls through to this word.
  return "ended";
}

// Only these four characters change, so a&"b becomes a&amp;&quot;b; the result is meant for the
// double-quoted data-page attribute.
std::string html_attribute(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& recovery = *static_cast<Recovery*>(data);
  const gint64 now = g_get_monotonic_time();
  // Example: ends at 0, 10 and 20 s, then one at 45 s. The ones at 0 and 10 go, because 45 and 35
  // are over 30. The one at 20 stays, leaving two entries before the push. An end exactly 30 s old
  // is kept, because the test is strict.
  while (!recovery.recent_ends.empty() && now - recovery.recent_ends.front() > kQuickRepeat) {
    recovery.recent_ends.pop_front();
  }
  recovery.recent_ends.push_back(now);
  // With a limit of 3, the fourth end within 30 s is the first to count as a loop; the first three
  // reload.
  const bool looping = recovery.recent_ends.size() > kReloadsInARow;
  const char* uri = webkit_web_view_get_uri(view);
  // A view with no URI gets an empty page address, both for the button and as the base URI of the
  // alternate HTML.
  const std::string page = uri != nullptr ? uri : "";
  print_error_line("trellis: window \"" + recovery.window_label + "\": the web content process " +
                   reason_text(reason) +
                   (looping ? "; it keeps ending, so the window offers to load its page again"
                            : "; loading its page again"));
  if (looping) {
    // Under the page's own address, so that a later end and a reload are
    // about the page.
    webkit_web_view_load_alternate_html(view, crash_loop_page(page).c_str(), page.c_str(), nullptr);
  } else {
    webkit_web_view_reload(view);
  }
}

}  // namespace

void recover_from_web_process_ends(WebKitWebView* view, std::string window_label) {
  auto recovery = std::make_unique<Recovery>(Recovery{std::move(window_label), {}});
  g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(guarded<&on_web_process_terminated>),
                        recovery.release(), &delete_recovery, GConnectFlags{});
}

std::string crash_loop_page(std::string_view page_url) {
  // The button sits at the middle of the view, the text above it.
  return R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>The page stopped working</title>
<style>
html, body { height: 100%; margin: 0; }
body { display: flex; align-items: center; justify-content: center; background: #f4f4f4; color: #222;
       font: 16px sans-serif; }
main { position: relative; }
p { position: absolute; bottom: 100%; left: 50%; transform: translateX(-50%); margin: 0 0 16px;
    white-space: nowrap; }
button { font: inherit; padding: 8px 28px; }
</style></head>
<body><main><p>The page stopped working.</p><button id="reload" data-page=")" +
         html_attribute(page_url) + R"(">Reload</button></main>
<script>
document.getElementById("reload").addEventListener("click", (event) => location.replace(event.target.dataset.page));
</script></body></html>
)";
}

}  // namespace trellis::backend::gtk
