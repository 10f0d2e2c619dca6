// A hostile page for the bridge's tests, run after the bridge and before any
// call: it puts traps on the prototypes and constructors that fetch, Headers,
// Request, Response, postMessage, JSON and promises may consult, and each
// trap gathers every text it can reach from its receiver and arguments, as a
// page after the invoke key would. Node's fake page and the desktop test's
// real web view both run it.
//
//   hostileCalls(marker, controlUrl) -> Promise of
//       {answers, counts: {trap: hits}, texts: [[trap, text]]}
// makes its own fetch of controlUrl with `marker` in a plain object (when the
// page has fetch), then three bridge calls, each answer as {ok} or {error}.
// Texts shorter than 32 characters are left out: they cannot hold a key.
(() => {
  "use strict";
  const apply = Reflect.apply;
  const ownKeys = Reflect.ownKeys;
  const describe = Reflect.getOwnPropertyDescriptor;
  const define = Reflect.defineProperty;
  const sourceOf = Function.prototype.toString;
  const slice = String.prototype.slice;
  const mapForEach = Map.prototype.forEach;
  const setForEach = Set.prototype.forEach;
  const mapHas = Map.prototype.has;
  const mapSet = Map.prototype.set;
  const weakHas = WeakSet.prototype.has;
  const weakAdd = WeakSet.prototype.add;
  const hasInstance = Function.prototype[Symbol.hasInstance];
  const web = typeof Headers === "function";  // node's fake page has no Headers, Request or Response
  const headerGetters = web
    ? [describe(Request.prototype, "headers").get, describe(Response.prototype, "headers").get]
    : [];
  const forEaches = web ? [Headers.prototype.forEach, mapForEach, setForEach] : [mapForEach, setForEach];
  const bridge = window.__TRELLIS_INTERNALS__;

  const counts = { __proto__: null };
  const texts = new Map();
  let recording = false;
  let busy = false;

  function gather(value, label, depth, visited) {
    const type = typeof value;
    if (type === "string") {
      const text = value.length > 4096 ? apply(slice, value, [0, 4096]) : value;
      if (text.length >= 32 && !apply(mapHas, texts, [text])) apply(mapSet, texts, [text, label]);
      return;
    }
    if ((type !== "object" && type !== "function") || value === null || value === window || depth > 6) return;
    if (apply(weakHas, visited, [value])) return;
    apply(weakAdd, visited, [value]);
    const inner = (item) => gather(item, label, depth + 1, visited);
    const pair = (item, name) => {
      inner(item);
      inner(name);
    };
    // What a thief reads through the built-ins, beside the own properties.
    if (type === "function") inner(apply(sourceOf, value, []));
    for (let i = 0; i < headerGetters.length; ++i) {
      try {
        inner(apply(headerGetters[i], value, []));
      } catch (notOne) {}
    }
    for (let i = 0; i < forEaches.length; ++i) {
      try {
        apply(forEaches[i], value, [pair]);
      } catch (notOne) {}
    }
    const keys = ownKeys(value);
    for (let i = 0; i < keys.length; ++i) {
      inner(keys[i]);
      const own = describe(value, keys[i]);
      if (own !== undefined) inner(own.value);
    }
  }

  function note(label, self, args) {
    if (!recording || busy) return;
    busy = true;
    try {
      counts[label] = (counts[label] || 0) + 1;
      const visited = new WeakSet();
      gather(self, label, 0, visited);
      if (args !== undefined) for (let i = 0; i < args.length; ++i) gather(args[i], label, 0, visited);
    } finally {
      busy = false;
    }
  }

  function defineOwn(target, name, value) {
    if ((typeof target === "object" && target !== null) || typeof target === "function") {
      define(target, name, { __proto__: null, value, writable: true, enumerable: true, configurable: true });
    }
  }

  // A trap in place of holder[name]: an accessor that notes who asked and
  // gives what was there (a method wrapped so that its calls are noted too),
  // and takes an assignment as an own property of its target. Null for what
  // cannot be replaced.
  function trapOf(holderName, holder, name) {
    const label = holderName + "." + String(name);
    const own = describe(holder, name);
    if (name === "__proto__" || (own !== undefined && !own.configurable)) return null;
    if (own !== undefined && (own.get !== undefined || own.set !== undefined)) {
      return [holder, name, { __proto__: null, configurable: true,
        get() {
          note(label, this);
          return own.get === undefined ? undefined : apply(own.get, this, []);
        },
        set(value) {
          note(label, this, [value]);
          if (own.set !== undefined) apply(own.set, this, [value]);
        } }];
    }
    let value = own === undefined ? undefined : own.value;
    if (typeof value === "function" && name !== "constructor") {
      const method = value;
      value = function () {
        note(label, this, arguments);
        return apply(method, this, arguments);
      };
    }
    return [holder, name, { __proto__: null, configurable: true,
      get() {
        note(label, this);
        return value;
      },
      set(assigned) {
        note(label, this, [assigned]);
        defineOwn(this, name, assigned);
      } }];
  }

  // Every member a built-in may read from an options object, a header list,
  // an iterator, a promise's resolution or a conversion, and the header names.
  const names = ["body", "cache", "credentials", "duplex", "headers", "integrity", "keepalive", "method", "mode",
    "priority", "redirect", "referrer", "referrerPolicy", "signal", "window", "dispatcher", "targetAddressSpace",
    "then", "catch", "finally", "toJSON", "length", "0", "1", "2", "3", "next", "done", "value", "get", "set", "has",
    "append", "entries", "keys", "values", "forEach", "key", "cmd", "payload", "callback", "error", "raw", "ok",
    "message", "cause", "url", "type", "handleEvent", "Content-Type", "content-type", "Trellis-Invoke-Key",
    "trellis-invoke-key", "Trellis-Callback", "Trellis-Error", Symbol.iterator, Symbol.asyncIterator,
    Symbol.toPrimitive, Symbol.toStringTag, Symbol.species, Symbol.isConcatSpreadable, Symbol.unscopables];
  const holders = [["Object", Object.prototype], ["Array", Array.prototype], ["String", String.prototype],
    ["Function", Function.prototype], ["Promise", Promise.prototype], ["Map", Map.prototype],
    ["TypedArray", Object.getPrototypeOf(Uint8Array.prototype)], ["Uint8Array", Uint8Array.prototype],
    ["ArrayBuffer", ArrayBuffer.prototype], ["Error", Error.prototype], ["TypeError", TypeError.prototype],
    ["JSON", JSON], ["Reflect", Reflect]];
  const constructors = [Object, Array, Promise, Uint8Array, ArrayBuffer, Map, Error];
  if (web) {
    holders.push(["Headers", Headers.prototype], ["Request", Request.prototype], ["Response", Response.prototype]);
    constructors.push(Headers, Request, Response);
  }

  // Planned in full before the first trap goes in, so that each trap wraps
  // what was there and not another trap.
  const plan = [];
  const add = (holderName, holder, name) => {
    const trap = trapOf(holderName, holder, name);
    if (trap !== null) plan.push(trap);
  };
  for (const [holderName, holder] of holders.slice(0, 2)) for (const name of names) add(holderName, holder, name);
  for (const [holderName, holder] of holders) {
    for (const name of ownKeys(holder)) {
      if ((holder === Object.prototype || holder === Array.prototype) && names.includes(name)) continue;
      add(holderName, holder, name);
    }
  }
  for (const type of constructors) {
    const label = type.name + "[Symbol.hasInstance]";
    plan.push([type, Symbol.hasInstance, { __proto__: null, configurable: true,
      value(candidate) {
        note(label, this, [candidate]);
        return apply(hasInstance, this, [candidate]);
      } }]);
  }

  async function attempt(command, args) {
    try {
      return { ok: await bridge.invoke(command, args) };
    } catch (error) {
      return { error: String(error) };
    }
  }

  async function hostileCalls(marker, controlUrl) {
    recording = true;
    if (typeof fetch === "function") fetch(controlUrl, { headers: { "X-Control": marker } }).catch(() => {});
    const answers = {
      json: await attempt("my_custom_command", { a: [1, "two"] }),
      bytes: await attempt("my_custom_command", new Uint8Array([0, 1, 255])),
      later: await attempt("plugin:app|version", {}),
    };
    recording = false;
    const found = [];
    texts.forEach((label, text) => found.push([label, text]));
    return { answers, counts: { ...counts }, texts: found };
  }

  define(window, "hostileCalls", { __proto__: null, value: hostileCalls });
  for (const [holder, name, trap] of plan) define(holder, name, trap);
})();
