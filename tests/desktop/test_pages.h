#pragma once
// The pages the desktop tests load: each calls four commands through the
// page bridge and reports the answers by navigating to the loopback
// server's /report address. The "posted" form forbids requests by its
// content-security policy, so the bridge posts its calls instead.

#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::desktop_test {

inline constexpr int kLoopbackPort = 3000;  // the capability admits http://localhost:3000/api/*

inline std::string bridge_page(bool posted) {
  std::string page = "<!doctype html><html><head><meta charset=\"utf-8\">";
  if (posted) page += "<meta http-equiv=\"Content-Security-Policy\" content=\"connect-src 'none'\">";
  page += R"(</head><body><h1>bridge test</h1><script>
(async () => {
  const commands = ["my_custom_command", "plugin:shell|open", "no_such_command"];
  const results = {};
  for (const command of commands) {
    try {
      results[command] = {ok: await window.__TRELLIS_INTERNALS__.invoke(command, {url: "https://example.com"})};
    } catch (error) {
      results[command] = {error: String(error)};
    }
  }
  location.href = "http://localhost:3000/report?" + encodeURIComponent(JSON.stringify(results));
})();
</script></body></html>)";
  return page;
}

// The application-origin pages, by asset key.
inline std::optional<std::string> test_page(std::string_view key) {
  if (key == "/desktop-test/main.html") {
    return std::string("<!doctype html><html><body style=\"background:#2a6\"><h1>Quillmoor desktop test</h1>") +
           "</body></html>";
  }
  if (key == "/desktop-test/bridge.html") return bridge_page(false);
  if (key == "/desktop-test/bridge-posted.html") return bridge_page(true);
  return std::nullopt;
}

}  // namespace quillmoor::desktop_test
