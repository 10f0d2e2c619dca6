#pragma once
// The pages the desktop tests load: each calls commands through the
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
  const commands = ["my_custom_command", "plugin:app|version", "plugin:shell|open", "no_such_command"];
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

// A page whose script reports its steps to the loopback server as
// GET /report/<step>?<JSON>, with `attempt` giving {ok} or {error} of a call.
// The "posted" form lets the page reach nothing but the loopback server, so
// the bridge posts its calls.
inline std::string step_page(const std::string& heading, const std::string& script, bool posted = false) {
  constexpr const char* kHelpers = R"(
const bridge = window.__TRELLIS_INTERNALS__;
const report = (step, value) =>
  fetch("http://localhost:3000/report/" + step + "?" + encodeURIComponent(JSON.stringify(value)), {mode: "no-cors"});
const attempt = async (command, args) => {
  try { return {ok: await bridge.invoke(command, args)}; } catch (error) { return {error: String(error)}; }
};
)";
  const std::string policy =
      posted ? "<meta http-equiv=\"Content-Security-Policy\" content=\"connect-src http://localhost:3000\">" : "";
  return "<!doctype html><html><head><meta charset=\"utf-8\">" + policy + "</head><body><h1>" + heading +
         "</h1><script>" + kHelpers + script + "</script></body></html>";
}

// Calls the core plug-ins' commands and reports each step's answers to the
// loopback server as GET /report/<step>?<JSON>: the window and monitor
// queries, then a tray icon with a menu of one item made by the page. The
// page listens for that icon's and that menu's events and reports them; the
// first choice of the item opens the menu as a popup in the window, the
// second takes the icon, the menu and their resources down again.
inline std::string commands_page(bool posted = false) {
  return step_page("commands test", R"(
const take = async (command, args) => {
  const answer = await attempt(command, args);
  if (!("ok" in answer)) throw new Error(command + ": " + answer.error);
  return answer.ok;
};
(async () => {
  const queries = {
    monitors: ["plugin:window|available_monitors", {}],
    primary: ["plugin:window|primary_monitor", {}],
    current: ["plugin:window|current_monitor", {}],
    at_point: ["plugin:window|monitor_from_point", {x: 10, y: 10}],
    off_screen: ["plugin:window|monitor_from_point", {x: -5000, y: 10}],
    cursor: ["plugin:window|cursor_position", {}],
    inner_size: ["plugin:window|inner_size", {}],
    outer_size: ["plugin:window|outer_size", {}],
    inner_position: ["plugin:window|inner_position", {}],
    scale_factor: ["plugin:window|scale_factor", {}],
    title: ["plugin:window|title", {}],
    visible: ["plugin:window|is_visible", {}],
    resizable: ["plugin:window|is_resizable", {}],
    windows: ["plugin:window|get_all_windows", {}],
    webviews: ["plugin:webview|get_all_webviews", {}],
    webview_size: ["plugin:webview|webview_size", {}],
    no_window: ["plugin:window|inner_size", {label: "nowhere"}],
    bad_point: ["plugin:window|monitor_from_point", {x: "left", y: 0}],
    bad_image: ["plugin:image|new", {rgba: [1, 2, 3], width: 1, height: 1}],
    no_resource: ["plugin:tray|set_tooltip", {rid: 999999, tooltip: "x"}],
  };
  const answers = {};
  for (const [name, [command, args]] of Object.entries(queries)) answers[name] = await attempt(command, args);
  await report("queries", answers);

  const pixels = [];
  for (let i = 0; i < 16 * 16; ++i) pixels.push(230, 120, 20, 255);
  const image = await take("plugin:image|new", {rgba: pixels, width: 16, height: 16});
  const item = await take("plugin:menu|new", {kind: "item", options: {id: "page-item", text: "Page item"}});
  const menu = await take("plugin:menu|new", {kind: "menu", options: {items: [item.rid]}});
  const listen = (event, handler) => take("plugin:event|listen",
      {event, target: {kind: "Any"}, handler: bridge.transformCallback(handler)});
  let choices = 0;
  let tray = null;
  await listen("trellis://tray", (event) => {
    if (event.payload.kind === "Click") report("tray", event.payload);
  });
  await listen("trellis://menu", async (event) => {
    choices += 1;
    if (choices === 1) {
      report("menu", {payload: event.payload, popup: await attempt("plugin:menu|popup", {rid: menu.rid, at: {x: 40, y: 40}})});
      return;
    }
    const closed = {
      removed: await attempt("plugin:tray|remove_by_id", {id: "page-tray"}),
      lookup: await attempt("plugin:tray|get_by_id", {id: "page-tray"}),
      after_removal: await attempt("plugin:tray|set_tooltip", {rid: tray.rid, tooltip: "gone"}),
      menu: await attempt("plugin:resources|close", {rid: menu.rid}),
      item: await attempt("plugin:resources|close", {rid: item.rid}),
      image: await attempt("plugin:resources|close", {rid: image}),
      closed_item: await attempt("plugin:menu|text", {rid: item.rid}),
    };
    report("closed", closed);
  });
  tray = await take("plugin:tray|new",
      {options: {id: "page-tray", icon: image, menu: menu.rid, tooltip: "page tray", menu_on_left_click: false}});
  report("tray-made", {tray, duplicate: await attempt("plugin:tray|new", {options: {id: "page-tray"}}),
                       lookup: await attempt("plugin:tray|get_by_id", {id: "page-tray"})});
})().catch((error) => report("failed", String(error)));
)", posted);
}

// Makes a tray icon, changes its tooltip and hides it, reporting each
// answer to the loopback server as the commands page does; then reports the
// icon's clicks.
inline std::string tray_update_page() {
  return step_page("tray test", R"(
(async () => {
  await attempt("plugin:event|listen", {event: "trellis://tray", target: {kind: "Any"},
      handler: bridge.transformCallback((event) => report("tray-" + event.payload.kind, event.payload))});
  const made = await attempt("plugin:tray|new", {options: {id: "page-tray", tooltip: "A", menu_on_left_click: false}});
  const rid = made.ok.rid;
  report("updated", {
    made,
    tooltip: await attempt("plugin:tray|set_tooltip", {rid, tooltip: "B"}),
    visible: await attempt("plugin:tray|set_visible", {rid, visible: false}),
  });
})();
)");
}

// Listens 100 times, then reloads. The bridge's callback ids start again at
// 1 in the new page, so each old listener's handler id names one of the new
// page's callbacks; the new page listens once, emits, and reports how often
// its own listener ran and how often a stray callback did, as
// GET /report/heard-<n>-strays-<n>.
inline std::string reload_page() {
  return step_page("reload test", R"(
const listen = (event, handler) =>
  attempt("plugin:event|listen", {event, target: {kind: "Any"}, handler: bridge.transformCallback(handler)});
(async () => {
  if (window.name !== "reloaded") {
    window.name = "reloaded";
    for (let i = 0; i < 100; ++i) await listen("reload-test", () => report("old-page-ran", i));
    location.reload();
    return;
  }
  let strays = 0;
  for (let i = 0; i < 400; ++i) bridge.transformCallback(() => { strays += 1; });
  let heard = 0;
  await listen("reload-test", () => { heard += 1; });
  await listen("reload-done", () => report("heard-" + heard + "-strays-" + strays, 0));
  await attempt("plugin:event|emit", {event: "reload-test"});
  await attempt("plugin:event|emit", {event: "reload-done"});
})();
)");
}

// What the product's test build puts in place of this run's invoke key.
inline constexpr std::string_view kTestInvokeKeyPlaceholder = "__TEST_INVOKE_KEY__";

// The script of every frame of the frames test. postTitle posts
// "plugin:window|title" with the key straight to the bridge's entry point
// and gives the reply; tell shows it and sends it to the top page under the
// frame's name; inBlankFrame runs code in a new about:blank frame, which
// takes the key from its parent; listenForKey waits for the key from the
// top page, posts, and in the "cross_origin" frame goes on to a nested
// about:blank frame and to a post function kept from a document that its
// frame has left for a granted address.
inline constexpr const char* kFrameHelpers = R"(
async function postTitle(key, post) {
  post = post || ((text) => window.webkit.messageHandlers.trellis.postMessage(text));
  try {
    return JSON.parse(await post(JSON.stringify({cmd: "plugin:window|title", callback: 1, error: 2, key, payload: {}})));
  } catch (error) {
    return {failed: String(error)};
  }
}
function show(name, reply) {
  const line = document.createElement("p");
  line.textContent = name + ": " + JSON.stringify(reply);
  document.body.appendChild(line);
}
function tell(name, reply) {
  show(name, reply);
  top.postMessage({frame: name, reply}, "*");
}
function helperSource() {
  return [postTitle, show, tell, helperSource, inBlankFrame, listenForKey].join("\n");
}
function inBlankFrame(code) {
  const frame = document.createElement("iframe");
  document.body.appendChild(frame);
  const script = frame.contentDocument.createElement("script");
  script.textContent = "var KEY = parent.KEY;\n" + helperSource() + "\n" + code;
  frame.contentDocument.body.appendChild(script);
  return frame;
}
function listenForKey() {
  window.addEventListener("message", async (event) => {
    if (KEY !== null || !event.data || typeof event.data.key !== "string") return;
    KEY = event.data.key;
    const name = document.body.dataset.name;
    tell(name, await postTitle(KEY));
    if (name !== "cross_origin") return;
    inBlankFrame("postTitle(KEY).then((reply) => tell('blank_in_cross_origin', reply));");
    try {
      const kept = inBlankFrame("");
      const post = kept.contentWindow.webkit.messageHandlers.trellis.postMessage;
      kept.addEventListener("load", async () => tell("kept_from_left_document", await postTitle(KEY, post)),
                            {once: true});
      kept.src = "http://localhost:3000/api/frame?left";
    } catch (error) {
      tell("kept_from_left_document", {failed: String(error)});
    }
  });
}
)";

// A frame of the frames test, named `name`, as the loopback server gives it.
inline std::string frame_page(const std::string& name) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"></head><body data-name=\"" + name +
         "\" style=\"background:#fed\"><b>" + name + "</b><script>var KEY = null;\n" + kFrameHelpers +
         "\nlistenForKey();</script></body></html>";
}

// A page of the application's origin holding frames that all post a granted
// call with this run's key: about:blank frames in it and in a frame of
// another origin, frames of the loopback server under addresses that a
// grant admits and that none admits, and sandboxed frames. It reports every
// reply to the loopback server as GET /report/frames?<JSON>, by frame name.
inline std::string frames_page() {
  return std::string(R"(<!doctype html><html><head><meta charset="utf-8">
<style>iframe { width: 580px; height: 110px; border: 2px solid #888; display: block; }</style></head>
<body style="background:#def"><h1>frame callers</h1><script>
var KEY = ")") + std::string(kTestInvokeKeyPlaceholder) + "\";\n" + kFrameHelpers + R"(
const expected = ["top_request", "top", "blank", "blank_in_blank", "cross_origin", "blank_in_cross_origin",
                  "kept_from_left_document", "cross_origin_api", "sandboxed_srcdoc", "sandboxed_api"];
const results = {};
let reported = false;
function reportAll() {
  if (reported) return;
  reported = true;
  fetch("http://localhost:3000/report/frames?" + encodeURIComponent(JSON.stringify(results)), {mode: "no-cors"});
}
function record(name, reply) {
  results[name] = reply;
  if (expected.every((frame) => frame in results)) reportAll();
}
window.addEventListener("message", (event) => {
  if (event.data && typeof event.data.frame === "string") record(event.data.frame, event.data.reply);
});
setTimeout(reportAll, 15000);
function addFrame(attributes) {
  const frame = document.createElement("iframe");
  for (const [name, value] of Object.entries(attributes)) frame.setAttribute(name, value);
  frame.addEventListener("load", () => frame.contentWindow.postMessage({key: KEY}, "*"), {once: true});
  document.body.appendChild(frame);
}
(async () => {
  try {
    record("top_request", {ok: await window.__TRELLIS_INTERNALS__.invoke("plugin:app|version")});
  } catch (error) {
    record("top_request", {error: String(error)});
  }
  const reply = await postTitle(KEY);
  show("top", reply);
  record("top", reply);
  inBlankFrame(`postTitle(KEY).then((reply) => {
    tell("blank", reply);
    inBlankFrame("postTitle(KEY).then((reply) => tell('blank_in_blank', reply));");
  });`);
  addFrame({src: "http://127.0.0.1:3000/frame?cross_origin"});
  addFrame({src: "http://localhost:3000/api/frame?cross_origin_api"});
  addFrame({sandbox: "allow-scripts", srcdoc: '<body data-name="sandboxed_srcdoc" style="background:#fed">' +
      "<b>sandboxed_srcdoc</b><script>var KEY = null;\n" + helperSource() + "\nlistenForKey();<\/script></body>"});
  addFrame({sandbox: "allow-scripts", src: "http://localhost:3000/api/frame?sandboxed_api"});
})();
</script></body></html>)";
}

// The application-origin pages, by asset key.
inline std::optional<std::string> test_page(std::string_view key) {
  if (key == "/desktop-test/main.html") {
    return std::string("<!doctype html><html><body style=\"background:#2a6\"><h1>Quillmoor desktop test</h1>") +
           "</body></html>";
  }
  if (key == "/desktop-test/bridge.html") return bridge_page(false);
  if (key == "/desktop-test/bridge-posted.html") return bridge_page(true);
  if (key == "/desktop-test/commands.html") return commands_page();
  if (key == "/desktop-test/tray-update.html") return tray_update_page();
  if (key == "/desktop-test/reload.html") return reload_page();
  if (key == "/desktop-test/frames.html") return frames_page();
  return std::nullopt;
}

}  // namespace quillmoor::desktop_test
