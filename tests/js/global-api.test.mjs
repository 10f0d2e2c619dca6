// The global API object over the real bridge, with the plug-ins' global API
// scripts beside its core member.

import assert from "node:assert/strict";
import { test } from "node:test";
import vm from "node:vm";

import { bridgePage } from "./bridge_page.mjs";
import { SCRIPTS, scriptText } from "./fake_page.mjs";

test("core is the bridge's invoke and transformCallback, frozen, on a read-only object", async () => {
  const page = bridgePage({ native: (call) => ({ ok: true, payload: call.cmd }) });
  page.run("global-api.js");
  const api = page.evaluate("window.__TRELLIS__");
  const descriptor = Object.getOwnPropertyDescriptor(page.context, "__TRELLIS__");
  assert.equal(descriptor.writable, false);
  assert.equal(descriptor.configurable, false);
  assert.deepEqual(Object.keys(api.core), ["invoke", "transformCallback"]);
  assert.ok(Object.isFrozen(api.core));
  assert.equal(api.core.invoke, page.internals.invoke);
  assert.equal(api.core.transformCallback, page.internals.transformCallback);
  assert.equal(await api.core.invoke("my_custom_command"), "my_custom_command");
  assert.throws(() => page.evaluate('"use strict"; window.__TRELLIS__.core = {};'), { name: "TypeError" });

  page.run("global-api.js");
  assert.equal(page.evaluate("window.__TRELLIS__"), api);
});

test("the plug-ins' global API scripts add their modules beside core", async () => {
  const page = bridgePage();
  page.run("global-api.js");
  for (const name of SCRIPTS) page.run(name);
  assert.deepEqual(Object.keys(page.evaluate("window.__TRELLIS__")), ["core", "log", "notification", "shell"]);
  await page.evaluate('window.__TRELLIS__.shell.open("https://example.com")');
  assert.deepEqual(page.sent.map((call) => call.cmd), ["plugin:shell|open"]);
});

test("without the bridge the script defines nothing", () => {
  const context = vm.createContext({});
  vm.runInContext("globalThis.window = globalThis;" + scriptText("global-api.js"), context);
  assert.equal(vm.runInContext('"__TRELLIS__" in window', context), false);
});
