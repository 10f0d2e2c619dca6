// A page that runs the real bridge (trellis/js/bridge.js) against a fake
// native side: a fetch that plays the bridge's protocol and a webkit message
// handler that answers posted messages, both recording what they receive.
// The page has a minimal event target and elements for the page scripts.

import vm from "node:vm";

import { scriptText } from "./fake_page.mjs";

export const PLACEHOLDER = "__TRELLIS_INVOKE_KEY__";
const BRIDGE_URL = "trellis-ipc://localhost/";

// The bridge script as the native side injects it: the key as a JSON string.
export function keyedBridgeScript(key) {
  return scriptText("bridge.js").replace(PLACEHOLDER, JSON.stringify(key));
}

// Options:
//   key        the per-run key put into the script
//   native     (call) -> { ok, payload }: how the native side answers a call
//              { transport, cmd, args | bytes, key, callback, error }
//   fetch      "answer" (the protocol), "reject" (as a page whose content
//              security policy forbids the request), "none" (no fetch)
//   handler    "reply" (postMessage resolves with the reply text), "silent"
//              (postMessage gives nothing back; tests answer through
//              runCallback), "throw" (postMessage throws), "none" (no
//              message handler)
//   globals    more globals for the page
export function bridgePage({ key = "k3y", native = () => ({ ok: true, payload: null }), fetch = "answer",
                             handler = "reply", globals = {} } = {}) {
  const sent = [];  // the calls that reached the native side
  const attempts = [];  // the command of every request tried
  const listeners = new Map();
  const context = vm.createContext({ console, URL, ...globals });
  vm.runInContext("globalThis.window = globalThis;", context);

  // `native` may also give the answer's parts as sent: { header, body } for
  // a request, { reply } for a posted message.
  const answerOf = (call) => native(call);

  if (fetch !== "none") {
    // The options are read by node's own Request, as a real fetch reads
    // them (inherited members included) before it decides anything.
    context.fetch = (url, init) => {
      let request;
      try {
        request = new Request(url, init);
      } catch (failure) {
        return Promise.reject(failure);
      }
      if (!url.startsWith(BRIDGE_URL)) return Promise.reject(new TypeError("not the bridge: " + url));
      const cmd = decodeURIComponent(url.slice(BRIDGE_URL.length));
      attempts.push(cmd);
      if (fetch === "reject") return Promise.reject(new TypeError("Refused to connect: content security policy"));
      return answerRequest(url, cmd, request);
    };
  }

  const answerRequest = async (url, cmd, request) => {
    const headers = Object.fromEntries(request.headers);
    const raw = headers["content-type"] === "application/octet-stream";
    const call = {
      transport: "request",
      url,
      method: request.method,
      headers,
      cmd,
      key: headers["trellis-invoke-key"],
      callback: Number(headers["trellis-callback"]),
      error: Number(headers["trellis-error"]),
      ...(raw
        ? { bytes: Array.from(new Uint8Array(await request.arrayBuffer())) }
        : { args: JSON.parse(await request.text()) }),
    };
    sent.push(call);
    const answer = answerOf(call);
    const header = "body" in answer ? answer.header : answer.ok ? "ok" : "error";
    const text = "body" in answer ? answer.body : JSON.stringify(answer.payload);
    return new Response(text, { status: 200, headers: header === undefined ? {} : { "Trellis-Response": header } });
  };

  if (handler !== "none") {
    context.webkit = {
      messageHandlers: {
        trellis: {
          postMessage(text) {
            if (handler === "throw") throw new Error("the handler is gone");
            const message = JSON.parse(text);
            const call = {
              transport: "message",
              text,
              cmd: message.cmd,
              key: message.key,
              callback: message.callback,
              error: message.error,
              ...(message.raw ? { bytes: message.payload } : { args: message.payload }),
            };
            sent.push(call);
            if (handler === "silent") return undefined;
            const answer = answerOf(call);
            if ("reply" in answer) return answer.reply;
            return Promise.resolve(`{"ok":${answer.ok},"payload":${JSON.stringify(answer.payload)}}`);
          },
        },
      },
    };
  }

  context.addEventListener = (type, listener) => {
    if (!listeners.has(type)) listeners.set(type, []);
    listeners.get(type).push(listener);
  };

  const page = {
    context,
    sent,
    attempts,
    run(name, text = scriptText(name)) {
      vm.runInContext(text, context, { filename: name });
    },
    runBridge(bridgeKey = key) {
      vm.runInContext(keyedBridgeScript(bridgeKey), context, { filename: "bridge.js" });
    },
    evaluate(code) {
      return vm.runInContext(code, context);
    },
    get internals() {
      return context.__TRELLIS_INTERNALS__;
    },
    // Dispatches an event to the window's listeners; gives the event.
    dispatch(type, fields) {
      const event = {
        type,
        defaultPrevented: false,
        preventDefault() {
          this.defaultPrevented = true;
        },
        ...fields,
      };
      for (const listener of listeners.get(type) ?? []) listener(event);
      return event;
    },
  };
  page.runBridge();
  return page;
}

// An element of the fake page: `attributes` by name, a parent, and for a
// link its resolved `href` and `target` as the DOM reflects them.
export function element(nodeName, { attributes = {}, parent = null, href, target = "" } = {}) {
  const node = {
    nodeName,
    parentElement: parent,
    hasAttribute: (name) => Object.hasOwn(attributes, name),
    getAttribute: (name) => (Object.hasOwn(attributes, name) ? attributes[name] : null),
  };
  if (nodeName === "A" || nodeName === "AREA") Object.assign(node, { href: href ?? "", target });
  return node;
}

// Lets the page's pending promise callbacks run.
export const settled = () => new Promise((resolve) => setImmediate(resolve));
