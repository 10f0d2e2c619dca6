import assert from "node:assert/strict";
import { test } from "node:test";

import { fakePage } from "./fake_page.mjs";

// Values made in the page have the page's prototypes; compare their data.
const plain = (value) => JSON.parse(JSON.stringify(value));

function logPage(options) {
  const page = fakePage(options);
  page.run("log-api.js");
  return { page, log: page.evaluate("window.__TRELLIS__.log") };
}

test("each level function sends one record at its level", async () => {
  const levels = [["trace", 1], ["debug", 2], ["info", 3], ["warn", 4], ["error", 5]];
  for (const [name, level] of levels) {
    const { page, log } = logPage();
    await log[name]("hello " + name, { file: "board.js", line: 12, keyValues: { board: "7" } });
    assert.equal(page.calls.length, 1, name);
    const { cmd, args } = page.calls[0];
    assert.equal(cmd, "plugin:log|log");
    assert.deepEqual(Object.keys(args), ["level", "message", "location", "file", "line", "keyValues"]);
    assert.equal(args.level, level);
    assert.equal(args.message, "hello " + name);
    assert.equal(args.file, "board.js");
    assert.equal(args.line, 12);
    assert.deepEqual(plain(args.keyValues), { board: "7" });
  }
});

test("the location is the caller's stack frame; optional fields stay undefined", async () => {
  const { page } = logPage();
  await page.evaluate("function saveBoard() { return window.__TRELLIS__.log.info('saved'); } saveBoard()");
  const { args } = page.calls[0];
  assert.match(args.location, /^saveBoard /);
  assert.equal(args.file, undefined);
  assert.equal(args.line, undefined);
  assert.equal(args.keyValues, undefined);
});

test("the location is webview::unknown when the stack shows no caller", async () => {
  const { page, log } = logPage();
  const RealError = page.evaluate("Error");
  page.context.Error = function () {
    return { stack: "Error" };
  };
  try {
    await log.warn("x");
  } finally {
    page.context.Error = RealError;
  }
  assert.equal(page.calls[0].args.location, "webview::unknown");
});

test("attachLogger listens to log://log, strips escape sequences and unlistens", async () => {
  const { page, log } = logPage({ answers: { "plugin:event|listen": 41 } });
  const records = [];
  const stop = await log.attachLogger((record) => records.push(record));
  assert.equal(page.calls.length, 1);
  const { cmd, args } = page.calls[0];
  assert.equal(cmd, "plugin:event|listen");
  assert.equal(args.event, "log://log");
  assert.deepEqual(plain(args.target), { kind: "Any" });
  assert.equal(typeof args.handler, "number");

  page.deliver(args.handler, { event: "log://log", id: 41, payload: { level: 4, message: "\u001b[33mdisk\u001b[0m low\u001bM" } });
  assert.deepEqual(plain(records), [{ level: 4, message: "disk low" }]);

  await stop();
  assert.deepEqual(plain(page.calls[1]), { cmd: "plugin:event|unlisten", args: { event: "log://log", eventId: 41 } });
});

test("attachConsole writes with the console method of each level and refuses others", async () => {
  const written = [];
  const fakeConsole = {};
  for (const method of ["log", "debug", "info", "warn", "error"]) {
    fakeConsole[method] = (text) => written.push([method, text]);
  }
  const { page, log } = logPage({ extraGlobals: { console: fakeConsole } });
  await log.attachConsole();
  const handler = page.calls[0].args.handler;
  for (let level = 1; level <= 5; level++) {
    page.deliver(handler, { payload: { level, message: "m" + level } });
  }
  assert.deepEqual(written, [["log", "m1"], ["debug", "m2"], ["info", "m3"], ["warn", "m4"], ["error", "m5"]]);
  assert.throws(() => page.deliver(handler, { payload: { level: 9, message: "?" } }), { message: "unknown log level 9" });
});
