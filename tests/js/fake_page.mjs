// A page for the global API scripts to run in: a vm context whose global is
// its own `window`, with a recording command bridge and, unless asked not
// to, the platform's global API object.

import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

const scriptsDirectory = new URL("../../trellis/js/", import.meta.url);

export const SCRIPTS = ["log-api.js", "notification-api.js", "shell-api.js"];

export function scriptText(name) {
  return readFileSync(fileURLToPath(new URL(name, scriptsDirectory)), "utf8");
}

// `answers` maps a command to the value its promise resolves with.
export function fakePage({ withApiObject = true, answers = {}, extraGlobals = {} } = {}) {
  const calls = [];
  const callbacks = new Map();
  let nextHandler = 1;
  const bridge = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      return Promise.resolve(answers[cmd]);
    },
    transformCallback(fn, once) {
      const id = nextHandler++;
      callbacks.set(id, { fn, once });
      return id;
    },
  };
  const context = vm.createContext({ console: extraGlobals.console ?? console, ...extraGlobals });
  vm.runInContext("globalThis.window = globalThis;", context);
  context.__TRELLIS_INTERNALS__ = bridge;
  if (withApiObject) vm.runInContext("window.__TRELLIS__ = {};", context);
  return {
    context,
    calls,
    callbacks,
    run(name) {
      vm.runInContext(scriptText(name), context, { filename: name });
    },
    evaluate(code) {
      return vm.runInContext(code, context);
    },
    // Calls the handler registered under `id` as the native side would.
    deliver(id, value) {
      const entry = callbacks.get(id);
      if (!entry) throw new Error("no handler " + id);
      if (entry.once) callbacks.delete(id);
      return entry.fn(value);
    },
  };
}
