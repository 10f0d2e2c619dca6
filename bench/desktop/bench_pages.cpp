#include "bench/desktop/bench_pages.h"

#include <variant>
#include <vector>

#include "trellis/app/bridge_protocol.h"
#include "trellis/app/window_config.h"

namespace quillmoor::desktop_bench {
namespace {

// Awaits `count` calls of `call()` and reports the batch's milliseconds.
constexpr std::string_view kBatchScript = R"(
window.batch = async (count) => {
  const start = performance.now();
  for (let i = 0; i < count; ++i) await window.call();
  window.report(performance.now() - start);
};)";

std::string page(std::string_view head, std::string_view script) {
  std::string text = "<!doctype html><html><head>";
  text.append(head);
  text.append("</head><body><p>bench</p><script>");
  text.append(script);
  text.append(kBatchScript);
  text.append("</script></body></html>");
  return text;
}

}  // namespace

std::string trellis_page(std::string_view path) {
  constexpr std::string_view invoke =
      "window.call = () => window.__TRELLIS_INTERNALS__.invoke('my_custom_command');"
      "window.report = (ms) => window.__TRELLIS_INTERNALS__.invoke('report', ms);";
  if (path == "/posted.html") {
    return page("<meta http-equiv=\"Content-Security-Policy\" content=\"connect-src 'none'\">", invoke);
  }
  if (path == "/request.html") return page("", invoke);
  return page("", std::string(invoke) + "addEventListener('load', () => window.report(0));");
}

trellis::backend::WindowSpec trellis_window(trellis::backend::WindowId id, std::string_view path) {
  static const trellis::app::WindowConfig config = [] {
    trellis::app::WindowConfig made;
    made.title = "bench";
    made.width = kPageWidth;
    made.height = kPageHeight;
    return made;
  }();
  trellis::backend::WindowSpec blueprint;
  blueprint.id = id;
  blueprint.config = &config;
  blueprint.webview_label = "main";
  blueprint.app_identifier = "com.example.desktop-bench";
  blueprint.start_url = "trellis://localhost" + std::string(path);
  blueprint.init_scripts = {trellis::app::bridge_script_with_key(kBenchKey)};
  return blueprint;
}

void PageHost::on_page_call(trellis::backend::PageCallMessage call,
                            std::unique_ptr<trellis::backend::ReplySink> reply) {
  reply->deliver({true, "null"});
  if (call.command != "report") return;
  const auto* json = std::get_if<trellis::backend::PageCallMessage::Json>(&call.arguments);
  on_report(json != nullptr ? std::stod(json->text) : 0.0);
}

trellis::assets::AssetResponse PageHost::on_asset_request(std::string_view path) {
  const std::string page = trellis_page(path);
  return {200, "text/html", std::vector<std::uint8_t>(page.begin(), page.end())};
}

std::string bare_page() {
  return page("", R"(
let ids = 1;
window.post = () => window.webkit.messageHandlers.bare.postMessage(
  '{"cmd":' + JSON.stringify('my_custom_command') + ',"callback":' + (ids++) + ',"error":' + (ids++) +
  ',"key":' + JSON.stringify('bench-key') + ',"payload":' + JSON.stringify({}) + '}');
window.request = () => fetch('bare://localhost/call', {method: 'POST', body: JSON.stringify({}), headers: {
  'Content-Type': 'application/json', 'Trellis-Invoke-Key': 'bench-key', 'Trellis-Callback': '' + (ids++),
  'Trellis-Error': '' + (ids++)}}).then((response) => response.text());
window.call = window.post;
window.report = (ms) => window.webkit.messageHandlers.bare.postMessage('report:' + ms);
addEventListener('load', () => window.report(0));)");
}

}  // namespace quillmoor::desktop_bench
