import assert from "node:assert/strict";
import { test } from "node:test";

import { fakePage } from "./fake_page.mjs";

const plain = (value) => JSON.parse(JSON.stringify(value));

function corePage(answers = {}) {
  const page = fakePage({ answers });
  page.run("core-api.js");
  return { page, api: page.evaluate("window.__TRELLIS__") };
}

test("every core plug-in gets one frozen, read-only module", () => {
  const { page, api } = corePage();
  for (const name of ["app", "event", "path", "window", "webview", "image", "menu", "tray", "resources"]) {
    assert.ok(Object.isFrozen(api[name]), name);
    assert.throws(() => page.evaluate(`"use strict"; window.__TRELLIS__.${name} = null;`), { name: "TypeError" }, name);
  }
});

test("the script does nothing without the global API object", () => {
  const page = fakePage({ withApiObject: false });
  page.run("core-api.js");
  assert.equal(page.evaluate("typeof window.__TRELLIS__"), "undefined");
});

test("the query wrappers call their commands with the documented arguments", async () => {
  const { page, api } = corePage();
  const win = api.window.getCurrentWindow();
  const other = new api.window.Window("side");
  const cases = [
    [() => api.app.getName(), "plugin:app|name", {}],
    [() => api.app.getTrellisVersion(), "plugin:app|trellis_version", {}],
    [() => api.path.basename("/a/b.txt", ".txt"), "plugin:path|basename", { path: "/a/b.txt", ext: ".txt" }],
    [() => api.path.join("a", "b"), "plugin:path|join", { paths: ["a", "b"] }],
    [() => api.path.resolve("x"), "plugin:path|resolve", { paths: ["x"] }],
    [() => api.path.isAbsolute("/x"), "plugin:path|is_absolute", { path: "/x" }],
    [() => api.path.appLogDir(), "plugin:path|resolve_directory", { directory: "app_log" }],
    [() => api.path.downloadDir(), "plugin:path|resolve_directory", { directory: "downloads" }],
    [() => win.title(), "plugin:window|title", {}],
    [() => other.innerSize(), "plugin:window|inner_size", { label: "side" }],
    [() => win.isMaximized(), "plugin:window|is_maximized", {}],
    [() => win.toggleMaximize(), "plugin:window|internal_toggle_maximize", {}],
    [() => api.window.monitorFromPoint(3, 4), "plugin:window|monitor_from_point", { x: 3, y: 4 }],
    [() => api.window.cursorPosition(), "plugin:window|cursor_position", {}],
    [() => api.webview.getCurrentWebview().toggleDevtools(), "plugin:webview|internal_toggle_devtools", {}],
    [() => new api.webview.Webview("side").size(), "plugin:webview|webview_size", { label: "side" }],
    [() => api.event.emit("saved", { n: 1 }), "plugin:event|emit", { event: "saved", payload: { n: 1 } }],
    [() => api.event.emitTo("main", "saved", 2), "plugin:event|emit_to",
      { target: { kind: "Window", label: "main" }, event: "saved", payload: 2 }],
    [() => api.resources.close(7), "plugin:resources|close", { rid: 7 }],
  ];
  for (const [call, cmd, args] of cases) {
    page.calls.length = 0;
    await call();
    assert.equal(page.calls.length, 1, cmd);
    assert.equal(page.calls[0].cmd, cmd);
    assert.deepEqual(plain(page.calls[0].args), args, cmd);
  }
});

test("listen registers a handler, delivers messages to it and unlistens", async () => {
  const { page, api } = corePage({ "plugin:event|listen": 41 });
  const seen = [];
  const unlisten = await api.event.listen("saved", (message) => seen.push(plain(message)));
  const listenCall = page.calls[0];
  assert.equal(listenCall.cmd, "plugin:event|listen");
  assert.deepEqual(plain(listenCall.args), { event: "saved", target: { kind: "Any" }, handler: listenCall.args.handler });
  page.deliver(listenCall.args.handler, { event: "saved", id: 41, payload: 1 });
  page.deliver(listenCall.args.handler, { event: "saved", id: 41, payload: 2 });
  assert.deepEqual(seen.map((m) => m.payload), [1, 2]);
  await unlisten();
  assert.deepEqual(plain(page.calls.at(-1)), { cmd: "plugin:event|unlisten", args: { event: "saved", eventId: 41 } });
});

test("images send their pixels and read them back from base64", async () => {
  const { page, api } = corePage({ "plugin:image|new": 3, "plugin:image|rgba": "/wAA/wD/AP8AAP+AAQIDAA==",
    "plugin:image|from_bytes": 4 });
  const image = await api.image.Image.new(new Uint8Array([1, 2, 3, 4]), 1, 1);
  assert.equal(image.rid, 3);
  assert.deepEqual(plain(page.calls[0].args), { rgba: [1, 2, 3, 4], width: 1, height: 1 });
  const pixels = await image.rgba();
  assert.deepEqual(Array.from(pixels), [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128, 1, 2, 3, 0]);
  const decoded = await api.image.Image.fromBytes([137, 80]);
  assert.equal(decoded.rid, 4);
  assert.equal(page.calls.at(-1).cmd, "plugin:image|from_bytes");
  assert.deepEqual(Array.from(page.calls.at(-1).args), [137, 80]);
  await image.close();
  assert.deepEqual(plain(page.calls.at(-1)), { cmd: "plugin:resources|close", args: { rid: 3 } });
});

test("menus pass resource ids, wrap entries by kind and run item actions", async () => {
  const { page, api } = corePage({
    "plugin:menu|new": { rid: 9, id: "open" },
    "plugin:menu|items": [{ rid: 9, kind: "check", id: "open" }, { rid: 10, kind: "submenu", id: "s" }],
    "plugin:event|listen": 1,
  });
  const chosen = [];
  const item = await api.menu.MenuItem.new({ id: "open", text: "Open", action: (id) => chosen.push(id) });
  assert.deepEqual(plain(page.calls[0].args), { kind: "item", options: { id: "open", text: "Open" } });
  const menu = await api.menu.Menu.new({ items: [item] });
  assert.deepEqual(plain(page.calls.at(-1).args), { kind: "menu", options: { items: [9] } });
  const entries = await menu.items();
  assert.ok(entries[0] instanceof api.menu.CheckMenuItem);
  assert.ok(entries[1] instanceof api.menu.Submenu);
  await menu.popup({ x: 5, y: 6 });
  assert.deepEqual(plain(page.calls.at(-1)), { cmd: "plugin:menu|popup", args: { rid: 9, at: { x: 5, y: 6 } } });
  const listenCall = page.calls.find((c) => c.cmd === "plugin:event|listen");
  assert.equal(listenCall.args.event, "trellis://menu");
  page.deliver(listenCall.args.handler, { event: "trellis://menu", id: 1, payload: { id: "open" } });
  page.deliver(listenCall.args.handler, { event: "trellis://menu", id: 1, payload: { id: "other" } });
  assert.deepEqual(chosen, ["open"]);
});

test("tray icons take their options in the commands' names and hear their own events", async () => {
  const { page, api } = corePage({ "plugin:tray|new": { rid: 5, id: "7" }, "plugin:event|listen": 1 });
  const events = [];
  const tray = await api.tray.TrayIcon.new({ icon: { rid: 2 }, menu: { rid: 3 }, tooltip: "Boards",
    menuOnLeftClick: false, action: (e) => events.push(e.kind) });
  assert.deepEqual(plain(page.calls[0].args),
    { options: { icon: 2, menu: 3, tooltip: "Boards", menu_on_left_click: false } });
  await tray.setTitle("3");
  await tray.setMenu(null);
  assert.deepEqual(plain(page.calls.slice(-2).map((c) => c.args)), [{ rid: 5, title: "3" }, { rid: 5, menu: null }]);
  const listenCall = page.calls.find((c) => c.cmd === "plugin:event|listen");
  page.deliver(listenCall.args.handler, { payload: { id: "7", kind: "Click" } });
  page.deliver(listenCall.args.handler, { payload: { id: "1", kind: "Click" } });
  assert.deepEqual(events, ["Click"]);
});

test("window event listeners listen to their window's events and hear the payload", async () => {
  const { page, api } = corePage({ "plugin:event|listen": 9 });
  const cases = [
    ["onResized", "trellis://resize", { physical: { width: 800, height: 600 }, logical: { width: 400, height: 300 }, scale_factor: 2 }],
    ["onMoved", "trellis://move", { physical: { x: -4, y: 10 }, logical: { x: -4, y: 10 }, scale_factor: 1 }],
    ["onCloseRequested", "trellis://close-requested", null],
    ["onScaleChanged", "trellis://scale-change", { scale_factor: 2, size: { physical: { width: 2, height: 2 }, logical: { width: 1, height: 1 }, scale_factor: 2 } }],
    ["onThemeChanged", "trellis://theme-changed", "dark"],
  ];
  for (const [method, name, payload] of cases) {
    for (const [win, target] of [[new api.window.Window("side"), { kind: "Window", label: "side" }],
      [api.window.getCurrentWindow(), { kind: "Any" }]]) {
      page.calls.length = 0;
      const seen = [];
      const unlisten = await win[method]((message) => seen.push(plain(message)));
      assert.equal(page.calls.length, 1, method);
      const { cmd, args } = page.calls[0];
      assert.equal(cmd, "plugin:event|listen", method);
      assert.deepEqual(plain(args), { event: name, target, handler: args.handler }, method);
      page.deliver(args.handler, { event: name, id: 9, payload });
      assert.deepEqual(seen, [{ event: name, id: 9, payload }], method);
      await unlisten();
      assert.deepEqual(plain(page.calls.at(-1)), { cmd: "plugin:event|unlisten", args: { event: name, eventId: 9 } });
    }
  }
});

test("onFocusChanged hears focus as true and blur as false, and its unlisten stops both", async () => {
  const { page, api } = corePage({ "plugin:event|listen": 5 });
  const seen = [];
  const unlisten = await new api.window.Window("main").onFocusChanged((message) => seen.push(plain(message)));
  const listens = page.calls.map((call) => plain(call));
  assert.deepEqual(listens.map((call) => [call.cmd, call.args.event, call.args.target]), [
    ["plugin:event|listen", "trellis://focus", { kind: "Window", label: "main" }],
    ["plugin:event|listen", "trellis://blur", { kind: "Window", label: "main" }],
  ]);
  page.deliver(listens[1].args.handler, { event: "trellis://blur", id: 5, payload: null });
  page.deliver(listens[0].args.handler, { event: "trellis://focus", id: 5, payload: null });
  assert.deepEqual(seen, [
    { event: "trellis://blur", id: 5, payload: false },
    { event: "trellis://focus", id: 5, payload: true },
  ]);
  page.calls.length = 0;
  assert.equal(await unlisten(), undefined);
  assert.deepEqual(page.calls.map((call) => plain(call)).sort((a, b) => a.args.event.localeCompare(b.args.event)), [
    { cmd: "plugin:event|unlisten", args: { event: "trellis://blur", eventId: 5 } },
    { cmd: "plugin:event|unlisten", args: { event: "trellis://focus", eventId: 5 } },
  ]);
});
