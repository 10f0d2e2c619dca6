// The command bridge: window.__TRELLIS_INTERNALS__, put into every page's top
// frame before the page's own scripts.
//
//   invoke(cmd, args) -> Promise
//       calls native command `cmd` with `args`: a JSON-serialisable value, or
//       an ArrayBuffer or Uint8Array sent as raw bytes. Resolves with the
//       answer, rejects with the error value (usually a text).
//   transformCallback(fn, once) -> number
//       registers `fn` under a new id (an unsigned 32-bit number) that the
//       native side calls it by; with `once` it is dropped after one call.
//   unregisterCallback(id)
//   runCallback(id, value)
//       calls the function registered under `id`, if any; the native side
//       answers posted messages through it.
//   runEventListeners(event, payload, listeners)
//       delivers one event to this page's listeners of it: `listeners` holds
//       [handler id, event id] pairs, and each handler is called as by
//       runCallback with {event, id, payload}, all sharing one payload.
//   plugins
//       where the plug-ins' page scripts publish what they give the page.
//
// A call is a POST request to trellis-ipc://localhost/<command>. Once a
// request cannot be made (a content security policy that forbids it, say),
// this and every later call is posted to the "trellis" message handler
// instead. Either way the answer runs the call's callback or its error
// function, once.
//
// The per-run key lives only in this closure, and the built-ins that see it
// are taken before any page script runs, so replacing window.fetch, the
// message handler or JSON.stringify later does not reveal it. Nor does an
// inherited lookup: the request's options and headers have no prototype
// (fetch looks up every option it does not find, and a page's getter on
// Object.prototype would run with the key's holder as `this`), and
// Reflect.apply reads its argument lists' own elements only.
(function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__TRELLIS_INTERNALS__")) return;

  var KEY = __TRELLIS_INVOKE_KEY__;
  var BRIDGE_URL = "trellis-ipc://localhost/";
  var HANDLER = "trellis";
  var MAX_ID = 0xffffffff;

  var apply = Reflect.apply;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var encode = encodeURIComponent;
  var arrayFrom = Array.from;
  var ByteArray = Uint8Array;
  var Buffer = ArrayBuffer;
  var PromiseType = Promise;
  var then = Promise.prototype.then;
  var fetchFunction = typeof window.fetch === "function" ? window.fetch : null;
  // Taken now or never: a handler that shows up later is the page's own.
  var handler = messageHandler();
  var postMessage = handler === null ? null : handler.postMessage;

  var callbacks = new Map();
  var nextId = 1;
  var requestsWork = fetchFunction !== null;

  function messageHandler() {
    var webkit = window.webkit;
    var found = webkit && webkit.messageHandlers && webkit.messageHandlers[HANDLER];
    return found && typeof found.postMessage === "function" ? found : null;
  }

  function transformCallback(fn, once) {
    var id = nextId;
    while (callbacks.has(id)) id = id >= MAX_ID ? 1 : id + 1;
    nextId = id >= MAX_ID ? 1 : id + 1;
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, value) {
    var entry = callbacks.get(id);
    if (entry === undefined) return;
    if (entry.once) callbacks.delete(id);
    if (typeof entry.fn === "function") entry.fn(value);
  }

  // One script per emit, whatever the number of listeners: the payload is
  // parsed once. A listener that throws does not keep the later ones from
  // running; the first error is raised once they all have.
  function runEventListeners(event, payload, listeners) {
    var failed = false;
    var failure;
    for (var i = 0; i < listeners.length; i++) {
      try {
        runCallback(listeners[i][0], { event: event, id: listeners[i][1], payload: payload });
      } catch (error) {
        if (!failed) failure = error;
        failed = true;
      }
    }
    if (failed) throw failure;
  }

  function describe(failure) {
    return failure && typeof failure.message === "string" ? failure.message : String(failure);
  }

  // Settles a call with an answer's JSON text.
  function answer(call, ok, text) {
    var value;
    try {
      value = parse(text);
    } catch (failure) {
      runCallback(call.error, "the answer to " + call.cmd + " is not JSON: " + text);
      return;
    }
    runCallback(ok ? call.callback : call.error, value);
  }

  // Chains through the `then` taken at the start, so that a page's own
  // Promise.prototype.then never receives the bridge's reactions.
  function chain(promise, settled, failed) {
    return apply(then, promise, [settled, failed]);
  }

  function refused(call) {
    requestsWork = false;
    post(call);
  }

  function request(call) {
    var init = {
      __proto__: null,
      method: "POST",
      headers: {
        __proto__: null,
        "Content-Type": call.bytes ? "application/octet-stream" : "application/json",
        "Trellis-Invoke-Key": KEY,
        "Trellis-Callback": "" + call.callback,
        "Trellis-Error": "" + call.error
      },
      body: call.bytes || call.json
    };
    var sent;
    try {
      sent = apply(fetchFunction, window, [BRIDGE_URL + encode(call.cmd), init]);
    } catch (failure) {
      refused(call);
      return;
    }
    function failed(failure) {
      runCallback(call.error, describe(failure));
    }
    // A reaction that returned a promise would have the engine look up that
    // promise's `then`: the text is chained, not returned.
    chain(
      sent,
      function (response) {
        try {
          var ok = response.headers.get("Trellis-Response") === "ok";
          chain(response.text(), function (text) {
            answer(call, ok, text);
          }, failed);
        } catch (failure) {
          failed(failure);
        }
      },
      function () {
        try {
          refused(call);
        } catch (failure) {
          failed(failure);
        }
      }
    );
  }

  // The reply to a posted message is {"ok","payload"}, as JSON text. A
  // handler that gives no reply answers through runCallback instead.
  function postedReply(call, reply) {
    if (reply === undefined || reply === null) return;
    if (typeof reply === "string") {
      try {
        reply = parse(reply);
      } catch (failure) {
        runCallback(call.error, "the answer to " + call.cmd + " is not JSON: " + reply);
        return;
      }
    }
    if (typeof reply !== "object" || reply === null || typeof reply.ok !== "boolean") {
      runCallback(call.error, "the answer to " + call.cmd + " is not a reply");
      return;
    }
    runCallback(reply.ok ? call.callback : call.error, reply.payload);
  }

  function post(call) {
    if (handler === null) {
      runCallback(call.error, "the native side cannot be reached from this page");
      return;
    }
    var payload = call.bytes ? stringify(arrayFrom(call.bytes)) + ',"raw":true' : call.json;
    var text =
      '{"cmd":' + stringify(call.cmd) +
      ',"callback":' + call.callback +
      ',"error":' + call.error +
      ',"key":' + stringify(KEY) +
      ',"payload":' + payload + "}";
    var reply;
    try {
      reply = apply(postMessage, handler, [text]);
    } catch (failure) {
      runCallback(call.error, describe(failure));
      return;
    }
    try {
      chain(
        reply,
        function (value) {
          postedReply(call, value);
        },
        function (failure) {
          runCallback(call.error, describe(failure));
        }
      );
    } catch (notPromise) {
      // A handler without a reply answers through runCallback.
    }
  }

  function bytesOf(args) {
    if (args instanceof ByteArray) return args;
    if (args instanceof Buffer) return new ByteArray(args);
    return null;
  }

  function invoke(cmd, args) {
    return new PromiseType(function (resolve, reject) {
      var callback = transformCallback(function (value) {
        callbacks.delete(error);
        resolve(value);
      }, true);
      var error = transformCallback(function (value) {
        callbacks.delete(callback);
        reject(value);
      }, true);
      var call = { cmd: "" + cmd, callback: callback, error: error, bytes: null, json: null };
      try {
        call.bytes = bytesOf(args);
        if (!call.bytes) {
          call.json = stringify(args === undefined ? {} : args);
          if (call.json === undefined) throw new TypeError("the arguments of " + call.cmd + " have no JSON form");
        }
      } catch (failure) {
        callbacks.delete(callback);
        callbacks.delete(error);
        reject(failure);
        return;
      }
      if (requestsWork) request(call);
      else post(call);
    });
  }

  Object.defineProperty(window, "__TRELLIS_INTERNALS__", {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      runCallback: runCallback,
      runEventListeners: runEventListeners,
      plugins: {}
    })
  });
})();
