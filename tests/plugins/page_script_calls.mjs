// A page for page_script_calls_test.cpp: runs the scripts the core injects
// into a page (the first input line) in a fake window, then uses every
// module and page script as a page would. Each call the bridge makes is one
// output line, {"post": text} or {"request": {...}}; its answer is the next
// input line, with the scripts the native side ran in the page meanwhile.
// The last output line is {"done": {"failures": [...], "unreached": [...]}}.
//   node page_script_calls.mjs message|request

import { mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import readline from "node:readline";
import vm from "node:vm";

import { scriptText } from "../js/fake_page.mjs";

const transport = process.argv[2];
// A page's own unanswered refusals (the drag region's, say) only reach a
// browser's console.
process.on("unhandledRejection", () => {});
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
};

// --- the native side, a line each way --------------------------------------
const arrived = [];
const waiting = [];
readline.createInterface({ input: process.stdin }).on("line", (line) => {
  const value = JSON.parse(line);
  if (waiting.length > 0) waiting.shift()(value);
  else arrived.push(value);
});
const nextLine = () => new Promise((resolve) => (arrived.length > 0 ? resolve(arrived.shift()) : waiting.push(resolve)));
// Every command that reached the native side.
const sentCommands = new Set();
const BRIDGE_URL = "trellis-ipc://localhost/";
let unanswered = 0;
const send = (value) => {
  if (value.post) sentCommands.add(JSON.parse(value.post).cmd);
  if (value.request) sentCommands.add(decodeURIComponent(value.request.url.slice(BRIDGE_URL.length)));
  if (value.post || value.request) unanswered += 1;
  process.stdout.write(JSON.stringify(value) + "\n");
};
const answerOf = () => nextLine().then((line) => {
  unanswered -= 1;
  return line;
});
// Until every call made has its answer.
const allAnswered = () => new Promise((resolve) => {
  const look = () => (unanswered === 0 ? resolve() : setImmediate(look));
  look();
});

// --- the page --------------------------------------------------------------
const logged = [];
const listeners = new Map();
const context = vm.createContext({
  URL,
  console: Object.fromEntries(["log", "debug", "info", "warn", "error"].map((m) => [m, (t) => logged.push([m, t])])),
  addEventListener(type, listener) {
    if (!listeners.has(type)) listeners.set(type, []);
    listeners.get(type).push(listener);
  },
});
vm.runInContext("globalThis.window = globalThis;", context);

// What the native side ran in the page comes before the answer, as in a
// web view, where a call's events are evaluated before its reply arrives.
function answered(line) {
  for (const script of line.scripts) {
    try {
      vm.runInContext(script, context);
    } catch (error) {
      failures.push("a native script failed: " + String(error) + ": " + script.slice(0, 200));
    }
  }
  return line;
}

if (transport === "request") {
  context.fetch = (url, init) => {
    const body = typeof init.body === "string" ? { text: init.body } : { bytes: Array.from(init.body) };
    send({ request: { url, method: init.method, headers: Object.entries(init.headers), ...body } });
    return answerOf().then(answered).then((line) => ({
      status: 200,
      headers: { get: (name) => (name.toLowerCase() === "trellis-response" ? (line.ok ? "ok" : "error") : null) },
      text: () => Promise.resolve(line.body),
    }));
  };
} else {
  context.webkit = {
    messageHandlers: {
      trellis: {
        postMessage(text) {
          send({ post: text });
          return answerOf().then(answered).then((line) => line.reply);
        },
      },
    },
  };
}

const dispatch = (type, fields) => {
  const event = { type, defaultPrevented: false, preventDefault() { this.defaultPrevented = true; }, ...fields };
  for (const listener of listeners.get(type) ?? []) listener(event);
};
const settled = () => new Promise((resolve) => setImmediate(resolve));
// A call whose refusal the native side judges: its answer is not needed.
const attempt = async (call) => {
  try {
    return await call();
  } catch {
    return undefined;
  }
};

// --- the commands the scripts name -----------------------------------------
function namedCommands(text) {
  const names = new Set();
  for (const [, command] of text.matchAll(/"(plugin:[a-z_]+\|[A-Za-z_]+)"/g)) names.add(command);
  for (const [, plugin, command] of text.matchAll(/invoke\("([a-z_]+)", "([A-Za-z_]+)"/g)) {
    names.add(`plugin:${plugin}|${command}`);
  }
  const plugin = /var PLUGIN = "([a-z_]+)"/.exec(text);
  if (plugin) for (const [, command] of text.matchAll(/command\("([A-Za-z_]+)"\)/g)) names.add(`plugin:${plugin[1]}|${command}`);
  return names;
}

async function main() {
  const { scripts } = await nextLine();
  const texts = [...scripts];
  // The page scripts of plug-ins registered after the window was made.
  const scriptsFolder = fileURLToPath(new URL("../../trellis/js/", import.meta.url));
  for (const name of readdirSync(scriptsFolder).filter((n) => n.endsWith("-page.js")).sort()) {
    const text = scriptText(name);
    if (!texts.includes(text)) texts.push(text);
  }
  const named = new Set();
  for (const text of texts) {
    vm.runInContext(text, context);
    for (const command of namedCommands(text)) named.add(command);
  }
  await settled();  // the notification page script asks at load
  const api = context.__TRELLIS__;
  check(api && api.event && api.log && api.notification && api.shell, "the global API has its modules");

  // --- app, path -----------------------------------------------------------
  check((await api.app.getVersion()) === "1.0.0", "app version");
  await api.app.getName();
  await api.app.getTrellisVersion();
  check((await api.path.basename("/a/b.txt", ".txt")) === "b", "basename with ext");
  await api.path.basename("/a/b");
  await api.path.dirname("/a/b");
  await api.path.extname("/a/b.txt");
  await api.path.isAbsolute("/a");
  await api.path.join("a", "b");
  await api.path.normalize("/a/../b");
  await api.path.resolve("/a", "b");
  await api.path.resolveDirectory("app_data", "x");
  for (const name of ["appDataDir", "appConfigDir", "appCacheDir", "appLogDir", "appLocalDataDir", "tempDir"]) {
    await api.path[name]();
  }

  // --- event -----------------------------------------------------------------
  const heard = [];
  const stop = await api.event.listen("driver:ping", (message) => heard.push(JSON.parse(JSON.stringify(message))));
  await api.event.emit("driver:ping", { n: 1 });
  await api.event.emitTo("main", "driver:ping", 2);
  await api.event.emitTo({ kind: "Webview", label: "main" }, "driver:ping", 3);
  await stop();
  await api.event.emit("driver:ping", 4);
  check(JSON.stringify(heard.map((m) => [m.event, m.payload])) === '[["driver:ping",{"n":1}],["driver:ping",2],["driver:ping",3]]',
        "listen, emit, emitTo and unlisten: " + JSON.stringify(heard));
  check(heard.every((m) => m.id === heard[0].id && Number.isInteger(m.id)), "every message has the listener's id");
  let once = 0;
  await api.event.once("driver:once", () => (once += 1));
  await api.event.emit("driver:once");
  await api.event.emit("driver:once");
  check(once === 1, "once runs once: " + once);

  // --- window, webview -------------------------------------------------------
  const win = api.window.getCurrentWindow();
  for (const getter of ["title", "innerPosition", "outerPosition", "innerSize", "outerSize", "scaleFactor", "theme",
                        "currentMonitor", "isFullscreen", "isMinimized", "isMaximized", "isFocused", "isDecorated",
                        "isResizable", "isMaximizable", "isMinimizable", "isClosable", "isVisible", "isEnabled"]) {
    await win[getter]();
  }
  await new api.window.Window("main").title();
  await win.toggleMaximize();
  for (const on of ["onResized", "onMoved", "onCloseRequested", "onFocusChanged", "onScaleChanged", "onThemeChanged"]) {
    await (await win[on](() => {}))();
    await (await new api.window.Window("main")[on](() => {}))();
  }
  await api.window.getAllWindows();
  await api.window.availableMonitors();
  await api.window.currentMonitor();
  await api.window.primaryMonitor();
  await api.window.monitorFromPoint(10, 10);
  await api.window.cursorPosition();
  const view = api.webview.getCurrentWebview();
  await view.position();
  await view.size();
  await view.toggleDevtools();
  await new api.webview.Webview("main").size();
  await api.webview.getAllWebviews();

  // --- image, menu, tray, resources -------------------------------------------
  const { Image } = api.image;
  const image = await Image.new([230, 120, 20, 255], 1, 1);
  check(Array.from(await image.rgba()).join() === "230,120,20,255", "image pixels");
  await image.size();
  const png = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64");
  await (await Image.fromBytes(Array.from(png))).close();
  const folder = mkdtempSync(join(tmpdir(), "page-script-calls-"));
  try {
    writeFileSync(join(folder, "picture.png"), png);
    await (await Image.fromPath(join(folder, "picture.png"))).close();
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }

  const { Menu, Submenu, MenuItem, CheckMenuItem, IconMenuItem, PredefinedMenuItem } = api.menu;
  const item = await MenuItem.new({ id: "driver-item", text: "Item", accelerator: "Ctrl+K", action: () => {} });
  const checkItem = await CheckMenuItem.new({ text: "Check", checked: true });
  const iconItem = await IconMenuItem.new({ text: "Icon", icon: image });
  const separator = await PredefinedMenuItem.new({ item: "separator" });
  const submenu = await Submenu.new({ text: "Sub", items: [checkItem] });
  const menu = await Menu.new({ items: [item, submenu] });
  await menu.append(iconItem);
  await menu.prepend(separator);
  await menu.insert([await MenuItem.new({ text: "Inserted" })], 1);
  check((await menu.items()).length === 5, "menu items");
  await menu.get("driver-item");
  await menu.remove(iconItem);
  await menu.removeAt(0);
  await submenu.append(await MenuItem.new({ text: "Deep" }));
  await item.text();
  await item.setText("Renamed");
  await item.isEnabled();
  await item.setEnabled(false);
  await item.setAccelerator("Ctrl+J");
  await item.setAccelerator();
  await checkItem.isChecked();
  await checkItem.setChecked(false);
  await iconItem.setIcon(image);
  await iconItem.setIcon(null);
  await menu.popup({ x: 4, y: 5 });
  await menu.popup(undefined, "main");
  await menu.setAsWindowMenu();
  await menu.setAsWindowMenu("main");
  await menu.setAsAppMenu();
  await Menu.default();

  const { TrayIcon } = api.tray;
  const tray = await TrayIcon.new({ id: "driver-tray", icon: image, menu, tooltip: "t", title: "T",
                                    menuOnLeftClick: false, action: () => {} });
  check((await TrayIcon.getById("driver-tray")) !== null, "tray by id");
  await tray.setIcon(image);
  await tray.setIcon(null);
  await tray.setMenu(menu);
  await tray.setMenu(null);
  await tray.setTooltip("tip");
  await tray.setTooltip();
  await tray.setTitle("title");
  await tray.setVisible(false);
  await tray.setShowMenuOnLeftClick(true);
  await tray.setTempDirPath("/tmp");
  await tray.setIconAsTemplate(true);
  await TrayIcon.removeById("driver-tray");
  await menu.close();
  await api.resources.close(image);

  // --- log -------------------------------------------------------------------
  for (const level of ["trace", "debug", "info", "warn", "error"]) {
    await attempt(() => api.log[level]("message", { file: "driver.js", line: 3, keyValues: { k: "v" } }));
  }
  const records = [];
  const detach = await api.log.attachLogger((record) => records.push(JSON.parse(JSON.stringify(record))));
  await api.event.emit("log://log", { level: 3, message: "\u001b[1mbold\u001b[0m" });
  await detach();
  await api.event.emit("log://log", { level: 3, message: "after" });
  check(JSON.stringify(records) === '[{"level":3,"message":"bold"}]', "attachLogger: " + JSON.stringify(records));
  const detachConsole = await api.log.attachConsole();
  await api.event.emit("log://log", { level: 4, message: "careful" });
  await detachConsole();
  check(JSON.stringify(logged) === '[["warn","careful"]]', "attachConsole: " + JSON.stringify(logged));

  // --- notification ------------------------------------------------------------
  const notification = api.notification;
  await attempt(() => notification.isPermissionGranted());
  await attempt(() => notification.requestPermission());
  notification.sendNotification("Due");
  notification.sendNotification({ title: "Due", body: "today" });
  await settled();
  await attempt(() => notification.active());
  await attempt(() => notification.pending());
  await attempt(() => notification.cancel([1]));
  await attempt(() => notification.cancelAll());
  await attempt(() => notification.removeActive([{ id: 1 }]));
  await attempt(() => notification.removeAllActive());
  await attempt(() => notification.createChannel({ id: "c", name: "Channel" }));
  await attempt(() => notification.removeChannel("c"));
  await attempt(() => notification.channels());
  await attempt(() => notification.registerActionTypes([{ id: "t", actions: [] }]));
  for (const on of ["onAction", "onNotificationReceived"]) {
    const listener = await attempt(() => notification[on](() => {}));
    if (listener) await attempt(() => listener.unregister());
  }

  // --- shell -------------------------------------------------------------------
  const { Command, Child } = api.shell;
  await attempt(() => Command.create("echo", ["hi"]).execute());
  await attempt(() => Command.create("echo", "hi", { cwd: "/tmp" }).spawn());
  await attempt(() => Command.sidecar("helper").spawn());
  await attempt(() => new Child(7).write("text"));
  await attempt(() => new Child(7).write([104, 105]));
  await attempt(() => new Child(7).kill());
  await attempt(() => api.shell.open("https://www.quillmoor.example/", "firefox"));

  // --- the plug-ins' page scripts ----------------------------------------------
  const region = { nodeName: "DIV", hasAttribute: (name) => name === "data-trellis-drag-region" };
  dispatch("mousedown", { button: 0, detail: 1, target: region });
  dispatch("mousedown", { button: 0, detail: 2, target: region });
  const link = { nodeName: "A", href: "https://www.quillmoor.example/help", target: "_blank", parentElement: null };
  dispatch("click", { target: link });
  await allAnswered();
  return named;
}

main().then(
  async (named) => {
    await allAnswered();
    // A command only a refused call leads to cannot be reached.
    const unreached = [...named].filter((c) => !sentCommands.has(c));
    send({ done: { failures, unreached } });
    process.exit(0);
  },
  (error) => {
    const stopped = "the driver stopped: " + (error && error.stack ? error.stack : String(error));
    send({ done: { failures: [...failures, stopped], unreached: [] } });
    process.exit(0);
  }
);

