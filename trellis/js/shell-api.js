// Global API of the shell plug-in: window.__TRELLIS__.shell, also kept in the
// global variable __TRELLIS_PLUGIN_SHELL__.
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
// A spawned program's output arrives as events { event, payload } with
// event "Stdout", "Stderr", "Error" or "Terminated"; they become the "data"
// events of command.stdout and command.stderr and the command's own "error"
// and "close" events.
//
// The whole script is one statement that does nothing in a page without
// window.__TRELLIS__.
if ("__TRELLIS__" in window) {
  window.__TRELLIS_PLUGIN_SHELL__ = (function () {
    "use strict";
    var bridge = window.__TRELLIS_INTERNALS__;

    class EventEmitter {
      constructor() {
        this.listeners = Object.create(null);
      }
      on(event, listener) {
        (this.listeners[event] || (this.listeners[event] = [])).push(listener);
        return this;
      }
      addListener(event, listener) {
        return this.on(event, listener);
      }
      once(event, listener) {
        var self = this;
        function wrapper(value) {
          self.removeListener(event, wrapper);
          listener(value);
        }
        return this.on(event, wrapper);
      }
      removeListener(event, listener) {
        var list = this.listeners[event];
        if (list) this.listeners[event] = list.filter(function (l) { return l !== listener; });
        return this;
      }
      off(event, listener) {
        return this.removeListener(event, listener);
      }
      removeAllListeners(event) {
        if (event === undefined) this.listeners = Object.create(null);
        else delete this.listeners[event];
        return this;
      }
      emit(event, value) {
        var list = this.listeners[event];
        if (!list || list.length === 0) return false;
        list.slice().forEach(function (listener) { listener(value); });
        return true;
      }
      listenerCount(event) {
        return (this.listeners[event] || []).length;
      }
    }

    class Child {
      constructor(pid) {
        this.pid = pid;
      }
      // `data` is a text or bytes (an array or typed array of byte values).
      write(data) {
        var buffer = typeof data === "string" ? data : Array.from(data);
        return bridge.invoke("plugin:shell|stdin_write", { pid: this.pid, buffer: buffer });
      }
      kill() {
        return bridge.invoke("plugin:shell|kill", { cmd: "killChild", pid: this.pid });
      }
    }

    class Command extends EventEmitter {
      constructor(program, args, options) {
        super();
        this.program = program;
        this.args = typeof args === "string" ? [args] : args || [];
        this.options = options || {};
        this.stdout = new EventEmitter();
        this.stderr = new EventEmitter();
      }
      static create(program, args, options) {
        return new Command(program, args, options);
      }
      // A program shipped beside the application.
      static sidecar(program, args, options) {
        var command = new Command(program, args, options);
        command.options.sidecar = true;
        return command;
      }
      spawn() {
        var self = this;
        var onEvent = bridge.transformCallback(function (message) {
          switch (message.event) {
            case "Stdout": self.stdout.emit("data", message.payload); break;
            case "Stderr": self.stderr.emit("data", message.payload); break;
            case "Error": self.emit("error", message.payload); break;
            case "Terminated": self.emit("close", message.payload); break;
          }
        }, false);
        return bridge
          .invoke("plugin:shell|spawn", { program: this.program, args: this.args, options: this.options, onEvent: onEvent })
          .then(function (pid) {
            return new Child(pid);
          });
      }
      // Runs the program to its end; resolves with its exit code and output.
      execute() {
        return bridge.invoke("plugin:shell|execute", { program: this.program, args: this.args, options: this.options });
      }
    }

    // Opens a path or URL with the system's default program, or `openWith`.
    function open(path, openWith) {
      return bridge.invoke("plugin:shell|open", { path: path, with: openWith });
    }

    return { Command: Command, Child: Child, EventEmitter: EventEmitter, open: open };
  })();
  Object.defineProperty(window.__TRELLIS__, "shell", { value: window.__TRELLIS_PLUGIN_SHELL__, enumerable: true });
}
