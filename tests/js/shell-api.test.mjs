import assert from "node:assert/strict";
import { test } from "node:test";

import { fakePage } from "./fake_page.mjs";

function shellPage() {
  const page = fakePage({ answers: { "plugin:shell|spawn": 321 } });
  page.run("shell-api.js");
  return { page, shell: page.evaluate("window.__TRELLIS__.shell") };
}

const plain = (value) => JSON.parse(JSON.stringify(value));

test("open and execute call their commands", async () => {
  const cases = [
    ["open", (s) => s.open("https://example.com"), "plugin:shell|open", { path: "https://example.com" }],
    ["open with", (s) => s.open("/tmp/a.txt", "gedit"), "plugin:shell|open", { path: "/tmp/a.txt", with: "gedit" }],
    ["execute", (s) => s.Command.create("git", ["status"], { cwd: "/repo" }).execute(), "plugin:shell|execute",
      { program: "git", args: ["status"], options: { cwd: "/repo" } }],
    ["execute sidecar", (s) => s.Command.sidecar("helper", "--version").execute(), "plugin:shell|execute",
      { program: "helper", args: ["--version"], options: { sidecar: true } }],
  ];
  for (const [name, call, cmd, args] of cases) {
    const { page, shell } = shellPage();
    await call(shell);
    assert.equal(page.calls.length, 1, name);
    assert.equal(page.calls[0].cmd, cmd, name);
    assert.deepEqual(plain(page.calls[0].args), args, name);
  }
});

test("spawn gives a Child and turns output events into emitter events", async () => {
  const { page, shell } = shellPage();
  const command = shell.Command.create("tail", ["-f", "log"]);
  const seen = [];
  command.stdout.on("data", (line) => seen.push(["stdout", line]));
  command.stderr.on("data", (line) => seen.push(["stderr", line]));
  command.on("error", (error) => seen.push(["error", error]));
  command.on("close", (status) => seen.push(["close", plain(status)]));

  const child = await command.spawn();
  const { cmd, args } = page.calls[0];
  assert.equal(cmd, "plugin:shell|spawn");
  assert.deepEqual(Object.keys(args), ["program", "args", "options", "onEvent"]);
  assert.equal(args.program, "tail");
  assert.deepEqual(plain(args.args), ["-f", "log"]);
  assert.equal(typeof args.onEvent, "number");
  assert.equal(child.pid, 321);
  assert.ok(child instanceof shell.Child);

  page.deliver(args.onEvent, { event: "Stdout", payload: "one" });
  page.deliver(args.onEvent, { event: "Stderr", payload: "two" });
  page.deliver(args.onEvent, { event: "Error", payload: "broken pipe" });
  page.deliver(args.onEvent, { event: "Terminated", payload: { code: 0, signal: null } });
  assert.deepEqual(seen, [["stdout", "one"], ["stderr", "two"], ["error", "broken pipe"], ["close", { code: 0, signal: null }]]);

  await child.write("input");
  await child.write(new Uint8Array([1, 2]));
  await child.kill();
  assert.deepEqual(plain(page.calls.slice(1)), [
    { cmd: "plugin:shell|stdin_write", args: { pid: 321, buffer: "input" } },
    { cmd: "plugin:shell|stdin_write", args: { pid: 321, buffer: [1, 2] } },
    { cmd: "plugin:shell|kill", args: { cmd: "killChild", pid: 321 } },
  ]);
});

test("EventEmitter: on, once, off and emit", () => {
  const { shell } = shellPage();
  const emitter = new shell.EventEmitter();
  const seen = [];
  const always = (v) => seen.push("always " + v);
  emitter.on("x", always);
  emitter.once("x", (v) => seen.push("once " + v));
  assert.equal(emitter.listenerCount("x"), 2);
  assert.equal(emitter.emit("x", 1), true);
  assert.equal(emitter.emit("x", 2), true);
  emitter.off("x", always);
  assert.equal(emitter.emit("x", 3), false);
  assert.deepEqual(seen, ["always 1", "once 1", "always 2"]);
});
