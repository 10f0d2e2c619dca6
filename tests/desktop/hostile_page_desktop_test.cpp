// A hostile page in a real web view, from a server of another origin: before
// it calls the bridge it puts traps on the prototypes and constructors that
// fetch, Headers, Request, Response and postMessage may consult
// (tests/js/hostile_page.js). The per-run key must be in nothing the traps
// saw, on either transport, while every call is still answered.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/desktop/desktop_session.h"
#include "tests/desktop/fake_host.h"
#include "tests/desktop/loopback_server.h"
#include "trellis/app/bridge_protocol.h"
#include "trellis/app/invoke_key.h"
#include "trellis/app/window_config.h"

namespace quillmoor::desktop_test {
namespace {

using trellis::backend::Backend;
using trellis::backend::PageCallMessage;
using trellis::backend::Transport;

// What the page's own fetch puts in a plain object literal. The traps must
// find it there: they would find the key the same way.
constexpr std::string_view kMarker = "control-marker-in-a-plain-init-object-0123456789";

std::string hostile_script() {
  std::ifstream file(QUILLMOOR_HOSTILE_PAGE_SCRIPT);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The hostile page: the script's traps, its calls, and one last call
// "report" with what hostileCalls gave.
std::string hostile_page(const std::string& traps, bool posted) {
  std::string page = "<!doctype html><html><head><meta charset=\"utf-8\">";
  if (posted) page += "<meta http-equiv=\"Content-Security-Policy\" content=\"connect-src 'none'\">";
  return page + "</head><body><h1>hostile page</h1><script>" + traps + "\nhostileCalls(\"" +
         std::string(kMarker) + R"JS(", "/control").then((found) => {
  document.querySelector("h1").textContent = "hostile page: " + Object.keys(found.counts).length +
      " traps hit, " + found.texts.length + " texts gathered";
  return window.__TRELLIS_INTERNALS__.invoke("report", found);
});
</script></body></html>)JS";
}

std::unique_ptr<trellis::backend::WindowPeer> open_keyed_window(Backend& backend, FakeHost& host,
                                                                const std::string& url, const std::string& key) {
  return host.on_loop([&] {
    trellis::app::WindowConfig config;
    config.title = "Desktop hostile page";
    trellis::backend::WindowSpec blueprint;
    blueprint.id = 1;
    blueprint.config = &config;
    blueprint.webview_label = config.label;
    blueprint.app_identifier = "com.example.desktop-test";
    blueprint.start_url = url;
    blueprint.init_scripts = {trellis::app::bridge_script_with_key(key)};
    auto window = backend.create_window(blueprint);
    EXPECT_TRUE(window) << (window ? "" : window.error().message);
    return window ? std::move(window).value() : nullptr;
  });
}

// The page's report and the calls before it, once it has reported.
struct Visit {
  nlohmann::json report;
  std::vector<PageCallMessage> calls;
};

Visit visit(Backend& backend, FakeHost& h, const std::string& url, const std::string& key, const char* picture) {
  h.on_loop([&] { h.page_calls.clear(); });
  auto window = open_keyed_window(backend, h, url, key);
  const bool reported = eventually(
      [&] { return h.on_loop([&] { return !h.page_calls.empty() && h.page_calls.back().command == "report"; }); },
      std::chrono::seconds(60));
  EXPECT_TRUE(reported) << url;
  if (reported) run_command({"import", "-window", "root", (artefact_folder() / picture).string()});
  Visit seen;
  seen.calls = h.on_loop([&] { return h.page_calls; });
  h.on_loop([&] { window.reset(); });
  if (!reported) return seen;
  const auto* json = std::get_if<PageCallMessage::Json>(&seen.calls.back().arguments);
  if (json != nullptr) seen.report = nlohmann::json::parse(json->text, nullptr, false);
  seen.calls.pop_back();
  return seen;
}

TEST(HostilePage, TrapsOnEveryPrototypeNeverSeeTheInvokeKeyAndEveryCallIsAnswered) {
  struct Road {
    const char* name;
    const char* path;
    Transport transport;  // that every call arrives by
    const char* picture;
  };
  const Road roads[] = {
      {"requests", "/request.html", Transport::kRequest, "hostile-page-requests.png"},
      {"posted messages once requests are refused", "/posted.html", Transport::kPostedMessage,
       "hostile-page-posted.png"},
  };
  const std::string traps = hostile_script();
  ASSERT_FALSE(traps.empty()) << QUILLMOOR_HOSTILE_PAGE_SCRIPT;
  LoopbackServer server([&traps](const std::string& target) {
    if (target == "/request.html") return hostile_page(traps, false);
    if (target == "/posted.html") return hostile_page(traps, true);
    return std::string("ok");
  });
  ASSERT_NE(server.port(), 0);
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string key = trellis::app::draw_invoke_key();
  auto backend = trellis::backend::make_backend();
  ASSERT_TRUE(backend) << backend.error().message;
  FakeHost host(*backend.value());
  host.run([&](FakeHost& h) {
    for (const Road& road : roads) {
      SCOPED_TRACE(road.name);
      const Visit seen = visit(*backend.value(), h, origin + road.path, key, road.picture);
      nlohmann::json report = seen.report;
      ASSERT_TRUE(report.is_object()) << report.dump();

      for (const char* name : {"json", "bytes"}) {
        EXPECT_EQ(report["answers"][name], (nlohmann::json{{"ok", "answered my_custom_command"}})) << name;
      }
      EXPECT_EQ(report["answers"]["later"], (nlohmann::json{{"ok", "answered plugin:app|version"}}));
      ASSERT_EQ(seen.calls.size(), 3u);
      for (const PageCallMessage& call : seen.calls) {
        EXPECT_EQ(call.invoke_key, key) << call.command;
        EXPECT_EQ(call.transport, road.transport) << call.command;
      }

      // Each entry is [trap, text]. The traps work on this engine: they
      // found what the page's own plain object held.
      bool marker_found = false;
      for (const auto& entry : report["texts"]) {
        const std::string seen_text = entry.dump();
        EXPECT_EQ(seen_text.find(key), std::string::npos) << "a trap saw the key: " << seen_text;
        marker_found = marker_found || seen_text.find(kMarker) != std::string::npos;
      }
      EXPECT_TRUE(marker_found) << report["counts"].dump();
    }
  });
}

}  // namespace
}  // namespace quillmoor::desktop_test

int main(int argc, char** argv) {
  using namespace quillmoor::desktop_test;
  testing::InitGoogleTest(&argc, argv);
  return run_in_session(argc, argv, [](const SessionOptions&) { return RUN_ALL_TESTS(); });
}
