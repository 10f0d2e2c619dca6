// One window on the benchmark page, in a process of its own, to measure peak memory: either trellis's GTK backend
// with the bridge, or a bare WebKitGTK view. Once the page reports its load event and a short settle has passed,
// it prints the peak resident sizes and exits:
//
//   ui_hwm_kib=<this process> web_hwm_kib=<web content process> network_hwm_kib=<network process>
//
// (a child that is not found reads 0). desktop_bench starts it on its private desktop.
//
//   desktop_rss_probe --mode=bare|trellis

#include <webkit2/webkit2.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench/desktop/bench_pages.h"
#include "trellis/backend/backend.h"

namespace {

using namespace quillmoor::desktop_bench;

constexpr guint kSettleMs = 500;

// VmHWM of /proc/<pid>/status, in KiB; 0 when unreadable.
long peak_kib(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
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
    if (first_line(entry.path() / "comm").rfind(name, 0) == 0) return peak_kib(pid);
  }
  return 0;
}

void print_peaks() {
  std::printf("ui_hwm_kib=%ld web_hwm_kib=%ld network_hwm_kib=%ld\n", peak_kib("self"),
              child_peak_kib("WebKitWebProces"), child_peak_kib("WebKitNetworkP"));
  std::fflush(stdout);
}

// Calls `done` once, kSettleMs after the load was reported.
void settle_then(void (*done)()) {
  g_timeout_add(kSettleMs, [](gpointer call) -> gboolean {
    reinterpret_cast<void (*)()>(call)();
    return G_SOURCE_REMOVE;
  }, reinterpret_cast<gpointer>(done));
}

// --- trellis -----------------------------------------------------------

trellis::backend::Backend* g_backend = nullptr;

class ProbeHost final : public PageHost {
 public:
  void on_ready() override {
    auto window = g_backend->create_window(trellis_window(1, "/load.html"));
    if (!window) {
      std::fprintf(stderr, "desktop_rss_probe: %s\n", window.error().message.c_str());
      g_backend->stop();
      return;
    }
    window_ = std::move(window).value();
  }
  void on_report(double) override {
    if (reported_) return;
    reported_ = true;
    settle_then([] {
      print_peaks();
      g_backend->stop();
    });
  }

 private:
  std::unique_ptr<trellis::backend::WindowPeer> window_;
  bool reported_ = false;
};

int run_trellis() {
  auto backend = trellis::backend::make_backend();
  if (!backend) {
    std::fprintf(stderr, "desktop_rss_probe: %s\n", backend.error().message.c_str());
    return 1;
  }
  g_backend = backend.value().get();
  ProbeHost host;
  g_backend->run(host);
  return 0;
}

// --- bare WebKitGTK ------------------------------------------------------

GMainLoop* g_loop = nullptr;

void bare_scheme(WebKitURISchemeRequest* request, gpointer) {
  const std::string body = bare_page();
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean bare_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  static bool reported = false;
  gchar* text = jsc_value_to_string(value);
  if (g_str_has_prefix(text, "report:") && !reported) {
    reported = true;
    settle_then([] {
      print_peaks();
      g_main_loop_quit(g_loop);
    });
  }
  g_free(text);
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

int run_bare() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "desktop_rss_probe: cannot open the display\n");
    return 1;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", &bare_scheme, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(&bare_message), nullptr);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kPageWidth, kPageHeight);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/page.html");
  g_loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(g_loop);
  g_main_loop_unref(g_loop);
  gtk_widget_destroy(window);
  g_object_unref(content);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 2 ? argv[1] : "";
  if (mode == "--mode=trellis") return run_trellis();
  if (mode == "--mode=bare") return run_bare();
  std::fprintf(stderr, "usage: desktop_rss_probe --mode=bare|trellis\n");
  return 2;
}
