// What the three global API scripts do to a page, with and without the
// platform's global API object.

import assert from "node:assert/strict";
import { test } from "node:test";

import { fakePage, SCRIPTS } from "./fake_page.mjs";

const GLOBALS = ["__TRELLIS_PLUGIN_LOG__", "__TRELLIS_PLUGIN_NOTIFICATION__", "__TRELLIS_PLUGIN_SHELL__"];

test("with the global API object the scripts add log, notification and shell, in order, read-only", () => {
  const page = fakePage();
  for (const name of SCRIPTS) page.run(name);
  const api = page.evaluate("window.__TRELLIS__");
  assert.deepEqual(Object.keys(api), ["log", "notification", "shell"]);
  for (const [key, global] of [["log", GLOBALS[0]], ["notification", GLOBALS[1]], ["shell", GLOBALS[2]]]) {
    const descriptor = Object.getOwnPropertyDescriptor(api, key);
    assert.equal(descriptor.writable, false, key);
    assert.equal(descriptor.configurable, false, key);
    assert.equal(descriptor.value, page.evaluate("window." + global), key);
    assert.equal(typeof descriptor.value, "object");
  }
  // Assignment neither replaces nor removes a module (and throws in strict code).
  const log = api.log;
  page.evaluate('window.__TRELLIS__.log = 1; delete window.__TRELLIS__.log;');
  assert.equal(api.log, log);
  assert.throws(() => page.evaluate('"use strict"; window.__TRELLIS__.shell = 1;'), { name: "TypeError" });
});

test("without the global API object the scripts change nothing", () => {
  const page = fakePage({ withApiObject: false });
  const before = page.evaluate("Object.getOwnPropertyNames(globalThis).sort()");
  for (const name of SCRIPTS) page.run(name);
  assert.deepEqual(page.evaluate("Object.getOwnPropertyNames(globalThis).sort()"), before);
  assert.equal(page.evaluate('"__TRELLIS__" in window'), false);
  for (const global of GLOBALS) assert.equal(page.evaluate("typeof " + global), "undefined", global);
  assert.deepEqual(page.calls, []);
  assert.equal(page.callbacks.size, 0);
});

test("loading a script calls nothing on the native side", () => {
  const page = fakePage();
  for (const name of SCRIPTS) page.run(name);
  assert.deepEqual(page.calls, []);
  assert.equal(page.callbacks.size, 0);
});
