// Global API of the log plug-in: window.__TRELLIS__.log, also kept in the
// global variable __TRELLIS_PLUGIN_LOG__.
//
// Bridge contract (window.__TRELLIS_INTERNALS__, set up by the platform):
//   invoke(cmd, args) -> Promise
//       calls native command `cmd` ("plugin:<plug-in>|<command>") with the
//       JSON-serialisable `args`; resolves with its answer, rejects with its
//       error text.
//   transformCallback(fn, once) -> number
//       registers `fn` under a new numbered handler id that the native side
//       calls it by; with `once` true the handler is dropped after one call.
//
// The whole script is one statement that does nothing in a page without
// window.__TRELLIS__.
if ("__TRELLIS__" in window) {
  window.__TRELLIS_PLUGIN_LOG__ = (function () {
    "use strict";
    var bridge = window.__TRELLIS_INTERNALS__;
    var LEVELS = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 };
    // ECMA-48 control sequences (CSI ... final byte) and two-byte escapes.
    var ESCAPE_SEQUENCE = /\u001b(?:\[[0-?]*[ -\/]*[@-~]|[@-Z\\-_])/g;

    // The frame of whoever called a level function: the stack seen from here
    // holds this function, sendLog and the level function before it.
    function callerLocation() {
      var lines = String(new Error().stack || "").split("\n");
      var frames = [];
      for (var i = 0; i < lines.length; i++) {
        var line = lines[i].trim();
        if (line !== "") frames.push(line);
      }
      if (frames.length > 0 && /^Error\b/.test(frames[0]) && frames[0].indexOf("@") < 0) frames.shift();
      var frame = frames[3];
      if (frame === undefined || frame === "Error") return "webview::unknown";
      return frame.replace(/^at /, "");
    }

    function sendLog(level, message, options) {
      var location = callerLocation();
      var extra = options || {};
      return bridge.invoke("plugin:log|log", {
        level: level,
        message: message,
        location: location,
        file: extra.file,
        line: extra.line,
        keyValues: extra.keyValues
      });
    }

    function levelFunction(level) {
      return function (message, options) {
        return sendLog(level, message, options);
      };
    }

    // Calls `callback({ level, message })` for every record the native logger
    // emits; resolves with a function that stops listening.
    function attachLogger(callback) {
      var event = "log://log";
      var handler = bridge.transformCallback(function (emitted) {
        var record = emitted.payload;
        callback({ level: record.level, message: String(record.message).replace(ESCAPE_SEQUENCE, "") });
      }, false);
      return bridge
        .invoke("plugin:event|listen", { event: event, target: { kind: "Any" }, handler: handler })
        .then(function (eventId) {
          return function () {
            return bridge.invoke("plugin:event|unlisten", { event: event, eventId: eventId });
          };
        });
    }

    function attachConsole() {
      return attachLogger(function (record) {
        switch (record.level) {
          case LEVELS.trace: console.log(record.message); break;
          case LEVELS.debug: console.debug(record.message); break;
          case LEVELS.info: console.info(record.message); break;
          case LEVELS.warn: console.warn(record.message); break;
          case LEVELS.error: console.error(record.message); break;
          default: throw new Error("unknown log level " + record.level);
        }
      });
    }

    return {
      trace: levelFunction(LEVELS.trace),
      debug: levelFunction(LEVELS.debug),
      info: levelFunction(LEVELS.info),
      warn: levelFunction(LEVELS.warn),
      error: levelFunction(LEVELS.error),
      attachLogger: attachLogger,
      attachConsole: attachConsole
    };
  })();
  Object.defineProperty(window.__TRELLIS__, "log", { value: window.__TRELLIS_PLUGIN_LOG__, enumerable: true });
}
