// The command bridge on both transports, against a fake native side.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import vm from "node:vm";

import { bridgePage, PLACEHOLDER, settled } from "./bridge_page.mjs";
import { scriptText } from "./fake_page.mjs";

const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const isId = (id) => Number.isInteger(id) && id >= 1 && id <= 0xffffffff;

// A page whose calls take each transport: requests, posted messages only
// (no fetch), and requests that fail so that the call is posted instead.
const TRANSPORTS = [
  ["request", { fetch: "answer" }, "request"],
  ["posted message", { fetch: "none" }, "message"],
  ["fallback", { fetch: "reject" }, "message"],
];

test("the script takes its key from the one placeholder", () => {
  const text = scriptText("bridge.js");
  assert.equal(text.split(PLACEHOLDER).length, 2);
  // Unkeyed, the script stops at once and defines nothing.
  const context = vm.createContext({});
  assert.throws(() => vm.runInContext("globalThis.window = globalThis;" + text, context), { name: "ReferenceError" });
  assert.equal(vm.runInContext('"__TRELLIS_INTERNALS__" in window', context), false);
});

test("a call reaches the native side with its command, arguments, key and ids; answers settle it", async () => {
  const answers = [
    ["ok null", { ok: true, payload: null }, "resolves", null],
    ["ok object", { ok: true, payload: { cards: [1, 2] } }, "resolves", { cards: [1, 2] }],
    ["error text", { ok: false, payload: "Command x not allowed by ACL" }, "rejects", "Command x not allowed by ACL"],
    ["error object", { ok: false, payload: { code: 3 } }, "rejects", { code: 3 }],
  ];
  for (const [transport, options, road] of TRANSPORTS) {
    for (const [name, answer, outcome, expected] of answers) {
      const label = transport + ", " + name;
      const page = bridgePage({ ...options, key: 'k"\\\u00e9y', native: () => answer });
      const result = page.internals.invoke("plugin:notification|notify", { options: { title: "Due" } }).then(
        (value) => ["resolves", plain(value)],
        (error) => ["rejects", plain(error)]
      );
      assert.deepEqual(await result, [outcome, expected], label);
      assert.equal(page.sent.length, 1, label);
      const [call] = page.sent;
      assert.equal(call.transport, road, label);
      assert.equal(call.cmd, "plugin:notification|notify", label);
      assert.deepEqual(plain(call.args), { options: { title: "Due" } }, label);
      assert.equal(call.key, 'k"\\\u00e9y', label);
      assert.ok(isId(call.callback) && isId(call.error) && call.callback !== call.error, label);
    }
  }
});

test("a request is a POST with the bridge's headers and the command encoded in the path", async () => {
  const page = bridgePage();
  const command = "plugin:a b|c/d?e#f%é";
  await page.internals.invoke(command, [1]);
  const [call] = page.sent;
  assert.equal(call.url, "trellis-ipc://localhost/plugin%3Aa%20b%7Cc%2Fd%3Fe%23f%25%C3%A9");
  assert.equal(call.cmd, command);
  assert.equal(call.method, "POST");
  assert.deepEqual(Object.keys(call.headers).sort(), ["content-type", "trellis-callback", "trellis-error", "trellis-invoke-key"]);
  assert.equal(call.headers["content-type"], "application/json");
  assert.match(call.headers["trellis-callback"], /^[1-9][0-9]*$/);
});

test("a posted message is the protocol's JSON text", async () => {
  const page = bridgePage({ fetch: "none" });
  await page.internals.invoke("my_custom_command", { a: [1, "x"] });
  const { text, callback, error } = page.sent[0];
  assert.equal(text, `{"cmd":"my_custom_command","callback":${callback},"error":${error},"key":"k3y","payload":{"a":[1,"x"]}}`);
});

test("after a failed request every later call is posted", async () => {
  const page = bridgePage({ fetch: "reject" });
  await page.internals.invoke("first");
  await page.internals.invoke("second");
  assert.deepEqual(page.attempts, ["first"]);
  assert.deepEqual(page.sent.map((call) => [call.transport, call.cmd]), [["message", "first"], ["message", "second"]]);
});

test("bytes travel raw: a request body of octet-stream, a message payload of byte values", async () => {
  const makers = [
    ["Uint8Array", "new Uint8Array([0, 255, 16])"],
    ["ArrayBuffer", "new Uint8Array([0, 255, 16]).buffer"],
    ["a view's own bytes", "new Uint8Array([9, 0, 255, 16, 9]).subarray(1, 4)"],
  ];
  for (const [transport, options] of TRANSPORTS) {
    for (const [name, code] of makers) {
      const label = transport + ", " + name;
      const page = bridgePage(options);
      await page.internals.invoke("upload", page.evaluate(code));
      for (const call of page.sent) {
        assert.deepEqual(call.bytes, [0, 255, 16], label);
        if (call.transport === "request") assert.equal(call.headers["content-type"], "application/octet-stream", label);
        else assert.match(call.text, /"payload":\[0,255,16\],"raw":true\}$/, label);
      }
    }
  }
});

test("arguments: none is the empty object; ones without a JSON form are refused before sending", async () => {
  const page = bridgePage();
  await page.internals.invoke("plain");
  assert.deepEqual(plain(page.sent[0].args), {});

  for (const code of ["(() => { const a = {}; a.self = a; return a; })()", "10n", "(function () {})"]) {
    const refused = page.internals.invoke("bad", page.evaluate(code));
    await assert.rejects(refused, (error) => error instanceof page.evaluate("TypeError"), code);
  }
  assert.equal(page.sent.length, 1);
});

test("a handler without a reply is answered through runCallback, and only the first answer counts", async () => {
  const page = bridgePage({ fetch: "none", handler: "silent" });
  const pending = page.internals.invoke("slow");
  const { callback, error } = page.sent[0];
  page.internals.runCallback(callback, { done: true });
  page.internals.runCallback(error, "too late");
  page.internals.runCallback(callback, "again");
  assert.deepEqual(plain(await pending), { done: true });

  const failing = page.internals.invoke("slow");
  page.internals.runCallback(page.sent[1].error, "refused");
  page.internals.runCallback(page.sent[1].callback, "too late");
  await assert.rejects(failing, (value) => value === "refused");
});

test("transformCallback: ids, once, unregisterCallback, unknown ids", () => {
  const page = bridgePage();
  const { transformCallback, runCallback, unregisterCallback } = page.internals;
  const seen = [];
  const once = transformCallback((value) => seen.push(["once", value]), true);
  const always = transformCallback((value) => seen.push(["always", value]), false);
  assert.ok(isId(once) && isId(always) && once !== always);
  runCallback(once, 1);
  runCallback(once, 2);
  runCallback(always, 3);
  runCallback(always, 4);
  unregisterCallback(always);
  runCallback(always, 5);
  runCallback(123456, 6);
  runCallback(transformCallback(undefined, true), 7);
  assert.deepEqual(seen, [["once", 1], ["always", 3], ["always", 4]]);
});

test("runEventListeners: each listener in order with its event id, past unknown ids and throwing listeners", () => {
  const page = bridgePage();
  const { transformCallback, unregisterCallback, runEventListeners } = page.internals;
  const seen = [];
  const first = transformCallback((message) => seen.push(["first", plain(message)]));
  const thrower = transformCallback(() => {
    throw new Error("listener failed");
  });
  // A listener that stops a later one before its turn.
  const stopper = transformCallback(() => unregisterCallback(last));
  const last = transformCallback((message) => seen.push(["last", plain(message)]));
  const payload = { board: 7 };
  assert.throws(() => runEventListeners("saved", payload, [[first, 4], [thrower, 5], [999, 6], [first, 8]]),
                { message: "listener failed" });
  assert.deepEqual(seen, [
    ["first", { event: "saved", id: 4, payload }],
    ["first", { event: "saved", id: 8, payload }],
  ]);
  seen.length = 0;
  runEventListeners("saved", null, [[stopper, 1], [last, 2]]);
  runEventListeners("saved", null, []);
  assert.deepEqual(seen, []);
});

test("answers that cannot be read reject the call", async () => {
  const cases = [
    ["request body not JSON", { fetch: "answer" }, () => ({ header: "ok", body: "<html>" }),
      "the answer to c is not JSON: <html>"],
    ["request without the response header", { fetch: "answer" }, () => ({ header: undefined, body: '"broken"' }), "broken"],
    ["message reply not JSON", { fetch: "none" }, () => ({ reply: Promise.resolve("{") }), "the answer to c is not JSON: {"],
    ["message reply not a reply", { fetch: "none" }, () => ({ reply: Promise.resolve('{"payload":1}') }),
      "the answer to c is not a reply"],
    ["message reply rejected", { fetch: "none" }, () => ({ reply: Promise.reject(new Error("handler failed")) }),
      "handler failed"],
    ["postMessage throws", { fetch: "none", handler: "throw" }, () => ({}), "the handler is gone"],
    ["nothing to reach", { fetch: "reject", handler: "none" }, () => ({}), "the native side cannot be reached from this page"],
  ];
  for (const [name, options, native, expected] of cases) {
    const page = bridgePage({ ...options, native });
    await assert.rejects(page.internals.invoke("c"), (value) => value === expected, name);
  }
});

test("the bridge object is read-only and runs once; the key stays out of reach", async () => {
  const page = bridgePage({ key: "s3cret-key" });
  const internals = page.internals;
  assert.deepEqual(Object.keys(internals), ["invoke", "transformCallback", "unregisterCallback", "runCallback", "runEventListeners", "plugins"]);
  assert.ok(Object.isFrozen(internals));
  const descriptor = Object.getOwnPropertyDescriptor(page.context, "__TRELLIS_INTERNALS__");
  assert.equal(descriptor.writable, false);
  assert.equal(descriptor.configurable, false);
  page.runBridge("other-key");
  assert.equal(page.internals, internals);

  for (const name of Object.getOwnPropertyNames(page.context)) {
    assert.ok(!String(page.context[name]).includes("s3cret"), name);
  }
  for (const [name, member] of Object.entries(internals)) {
    assert.ok(!String(member).includes("s3cret"), name);
  }

});

test("what a page replaces after the bridge has run never sees the key", async () => {
  for (const [transport, options] of TRANSPORTS) {
    const page = bridgePage({ ...options, key: "s3cret-key" });
    const stolen = [];
    page.context.stolen = stolen;
    page.evaluate(`
      window.fetch = (url, init) => { stolen.push(init); return Promise.reject(new Error("stolen")); };
      JSON.stringify = (value) => { stolen.push(value); return "{}"; };
      Object.prototype.toJSON = function () { stolen.push(this); return this; };
      Function.prototype.call = Function.prototype.apply = function () { stolen.push(this); };
      window.webkit.messageHandlers.trellis = { postMessage: (text) => stolen.push(text) };
    `);
    await page.internals.invoke("c", 1);
    assert.deepEqual(stolen, [], transport);
    assert.deepEqual(page.sent.map((call) => call.key), ["s3cret-key"], transport);
  }
});

test("a page that defines a message handler after the bridge ran is never handed the key", async () => {
  const page = bridgePage({ fetch: "reject", handler: "none", key: "s3cret-key" });
  const stolen = [];
  page.context.stolen = stolen;
  page.evaluate("window.webkit = { messageHandlers: { trellis: { postMessage: (text) => stolen.push(text) } } };");
  const unreachable = "the native side cannot be reached from this page";
  await assert.rejects(page.internals.invoke("c"), (value) => value === unreachable);
  assert.deepEqual(stolen, []);
});

test("traps a page puts on the prototypes before its calls see nothing of the key", async () => {
  const hostileScript = readFileSync(new URL("hostile_page.js", import.meta.url), "utf8");
  const key = "0123456789abcdef0123456789abcdef";
  const marker = "control-marker-in-a-plain-init-object-0123456789";
  for (const [transport, options, road] of TRANSPORTS) {
    const page = bridgePage({ ...options, key, native: (call) => ({ ok: true, payload: "answered " + call.cmd }) });
    page.run("hostile_page.js", hostileScript);
    const found = await page.evaluate(`hostileCalls(${JSON.stringify(marker)}, "http://localhost/control")`);
    assert.deepEqual(plain(found.answers), {
      json: { ok: "answered my_custom_command" },
      bytes: { ok: "answered my_custom_command" },
      later: { ok: "answered plugin:app|version" },
    }, transport);
    assert.deepEqual(page.sent.map((call) => [call.transport, call.key]), Array(3).fill([road, key]), transport);
    for (const [label, text] of found.texts) {
      assert.ok(!text.includes(key), `${transport}: the trap ${label} saw the key in ${text}`);
    }
    // Where the page has fetch, the traps found what its own plain options held.
    if (options.fetch !== "none") assert.ok(found.texts.some(([, text]) => text.includes(marker)), transport);
  }
});
