// The core plug-ins' modules of the global API: window.__TRELLIS__.app,
// .event, .path, .window, .webview, .image, .menu, .tray and .resources, each
// a thin wrapper over the plug-in's commands (docs/page-commands.md). It runs
// after the global API object is made and does nothing in a page without it.
if ("__TRELLIS__" in window && window.__TRELLIS_INTERNALS__) {
  (function () {
    "use strict";
    var api = window.__TRELLIS__;
    var bridge = window.__TRELLIS_INTERNALS__;

    function invoke(plugin, command, args) {
      return bridge.invoke("plugin:" + plugin + "|" + command, args === undefined ? {} : args);
    }
    function define(name, value) {
      if (Object.prototype.hasOwnProperty.call(api, name)) return;
      Object.defineProperty(api, name, { value: Object.freeze(value), enumerable: true });
    }
    function ridOf(value) {
      return value && typeof value === "object" && "rid" in value ? value.rid : value;
    }

    // --- resources ---------------------------------------------------------
    class Resource {
      constructor(rid) {
        Object.defineProperty(this, "rid", { value: rid, enumerable: true });
      }
      close() {
        return invoke("resources", "close", { rid: this.rid });
      }
    }
    define("resources", {
      Resource: Resource,
      close: function (rid) {
        return invoke("resources", "close", { rid: ridOf(rid) });
      }
    });

    // --- app ---------------------------------------------------------------
    define("app", {
      getName: function () { return invoke("app", "name"); },
      getVersion: function () { return invoke("app", "version"); },
      getTrellisVersion: function () { return invoke("app", "trellis_version"); }
    });

    // --- event -------------------------------------------------------------
    function targetOf(target) {
      if (target === undefined || target === null) return { kind: "Any" };
      if (typeof target === "string") return { kind: "Window", label: target };
      return target;
    }
    function listen(event, handler, options) {
      var id = bridge.transformCallback(handler);
      var target = targetOf(options && options.target);
      return invoke("event", "listen", { event: event, target: target, handler: id }).then(function (eventId) {
        return function unlisten() {
          if (typeof bridge.unregisterCallback === "function") bridge.unregisterCallback(id);
          return invoke("event", "unlisten", { event: event, eventId: eventId });
        };
      });
    }
    function once(event, handler, options) {
      var unlisten = null;
      var done = false;
      var pending = listen(event, function (message) {
        if (done) return;
        done = true;
        if (unlisten) unlisten();
        handler(message);
      }, options).then(function (stop) {
        unlisten = stop;
        if (done) stop();
        return stop;
      });
      return pending;
    }
    var event = {
      listen: listen,
      once: once,
      emit: function (name, payload) {
        return invoke("event", "emit", { event: name, payload: payload });
      },
      emitTo: function (target, name, payload) {
        return invoke("event", "emit_to", { target: targetOf(target), event: name, payload: payload });
      },
      TrellisEvent: Object.freeze({
        WINDOW_RESIZED: "trellis://resize",
        WINDOW_MOVED: "trellis://move",
        WINDOW_CLOSE_REQUESTED: "trellis://close-requested",
        WINDOW_DESTROYED: "trellis://destroyed",
        WINDOW_FOCUS: "trellis://focus",
        WINDOW_BLUR: "trellis://blur",
        WINDOW_SCALE_FACTOR_CHANGED: "trellis://scale-change",
        WINDOW_THEME_CHANGED: "trellis://theme-changed",
        MENU: "trellis://menu",
        TRAY: "trellis://tray"
      })
    };
    define("event", event);

    // --- path --------------------------------------------------------------
    var pathValues = (bridge.plugins && bridge.plugins.path) || { sep: "/", delimiter: ":" };
    var path = {
      sep: pathValues.sep,
      delimiter: pathValues.delimiter,
      basename: function (p, ext) { return invoke("path", "basename", ext === undefined ? { path: p } : { path: p, ext: ext }); },
      dirname: function (p) { return invoke("path", "dirname", { path: p }); },
      extname: function (p) { return invoke("path", "extname", { path: p }); },
      isAbsolute: function (p) { return invoke("path", "is_absolute", { path: p }); },
      join: function () { return invoke("path", "join", { paths: Array.prototype.slice.call(arguments) }); },
      normalize: function (p) { return invoke("path", "normalize", { path: p }); },
      resolve: function () { return invoke("path", "resolve", { paths: Array.prototype.slice.call(arguments) }); },
      resolveDirectory: function (directory, p) {
        return invoke("path", "resolve_directory", p === undefined ? { directory: directory } : { directory: directory, path: p });
      }
    };
    [
      ["appDataDir", "app_data"], ["appConfigDir", "app_config"], ["appCacheDir", "app_cache"],
      ["appLogDir", "app_log"], ["appLocalDataDir", "app_local_data"], ["homeDir", "home"],
      ["desktopDir", "desktop"], ["documentDir", "documents"], ["downloadDir", "downloads"],
      ["pictureDir", "pictures"], ["videoDir", "videos"], ["audioDir", "audio"], ["templateDir", "templates"],
      ["publicDir", "public"], ["fontDir", "fonts"], ["runtimeDir", "runtime"], ["tempDir", "temp"]
    ].forEach(function (entry) {
      path[entry[0]] = function () { return path.resolveDirectory(entry[1]); };
    });
    define("path", path);

    // --- window ------------------------------------------------------------
    // A label of undefined stands for the calling page's own window, which
    // the native side knows.
    function labelled(label, args) {
      args = args || {};
      if (label !== undefined) args.label = label;
      return args;
    }
    class Window {
      constructor(label) {
        Object.defineProperty(this, "label", { value: label, enumerable: true });
      }
      listen(name, handler) {
        var target = this.label === undefined ? { kind: "Any" } : { kind: "Window", label: this.label };
        return listen(name, handler, { target: target });
      }
      onResized(handler) {
        return this.listen(event.TrellisEvent.WINDOW_RESIZED, handler);
      }
      onMoved(handler) {
        return this.listen(event.TrellisEvent.WINDOW_MOVED, handler);
      }
      onCloseRequested(handler) {
        return this.listen(event.TrellisEvent.WINDOW_CLOSE_REQUESTED, handler);
      }
      // One handler for both: the message's payload is true on focus, false
      // on blur. The unlisten it resolves with stops both.
      onFocusChanged(handler) {
        function as(focused) {
          return function (message) { handler(Object.assign({}, message, { payload: focused })); };
        }
        return Promise.all([
          this.listen(event.TrellisEvent.WINDOW_FOCUS, as(true)),
          this.listen(event.TrellisEvent.WINDOW_BLUR, as(false))
        ]).then(function (stops) {
          return function unlisten() {
            return Promise.all(stops.map(function (stop) { return stop(); })).then(function () {});
          };
        });
      }
      onScaleChanged(handler) {
        return this.listen(event.TrellisEvent.WINDOW_SCALE_FACTOR_CHANGED, handler);
      }
      onThemeChanged(handler) {
        return this.listen(event.TrellisEvent.WINDOW_THEME_CHANGED, handler);
      }
      toggleMaximize() {
        return invoke("window", "internal_toggle_maximize", labelled(this.label));
      }
    }
    [
      ["title", "title"], ["innerPosition", "inner_position"], ["outerPosition", "outer_position"],
      ["innerSize", "inner_size"], ["outerSize", "outer_size"], ["scaleFactor", "scale_factor"],
      ["theme", "theme"], ["currentMonitor", "current_monitor"], ["isFullscreen", "is_fullscreen"],
      ["isMinimized", "is_minimized"], ["isMaximized", "is_maximized"], ["isFocused", "is_focused"],
      ["isDecorated", "is_decorated"], ["isResizable", "is_resizable"], ["isMaximizable", "is_maximizable"],
      ["isMinimizable", "is_minimizable"], ["isClosable", "is_closable"], ["isVisible", "is_visible"],
      ["isEnabled", "is_enabled"]
    ].forEach(function (entry) {
      Window.prototype[entry[0]] = function () { return invoke("window", entry[1], labelled(this.label)); };
    });
    define("window", {
      Window: Window,
      getCurrentWindow: function () { return new Window(undefined); },
      getAllWindows: function () {
        return invoke("window", "get_all_windows").then(function (labels) {
          return labels.map(function (label) { return new Window(label); });
        });
      },
      availableMonitors: function () { return invoke("window", "available_monitors"); },
      currentMonitor: function () { return invoke("window", "current_monitor"); },
      primaryMonitor: function () { return invoke("window", "primary_monitor"); },
      monitorFromPoint: function (x, y) { return invoke("window", "monitor_from_point", { x: x, y: y }); },
      cursorPosition: function () { return invoke("window", "cursor_position"); }
    });

    // --- webview -----------------------------------------------------------
    class Webview {
      constructor(label, windowLabel) {
        Object.defineProperty(this, "label", { value: label, enumerable: true });
        Object.defineProperty(this, "windowLabel", { value: windowLabel === undefined ? label : windowLabel, enumerable: true });
      }
      position() { return invoke("webview", "webview_position", labelled(this.label)); }
      size() { return invoke("webview", "webview_size", labelled(this.label)); }
      toggleDevtools() { return invoke("webview", "internal_toggle_devtools", labelled(this.label)); }
    }
    define("webview", {
      Webview: Webview,
      getCurrentWebview: function () { return new Webview(undefined); },
      getAllWebviews: function () {
        return invoke("webview", "get_all_webviews").then(function (list) {
          return list.map(function (entry) { return new Webview(entry.label, entry.window_label); });
        });
      }
    });

    // --- image -------------------------------------------------------------
    var BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    function fromBase64(text) {
      var clean = text.replace(/=+$/, "");
      var bytes = new Uint8Array(Math.floor(clean.length * 3 / 4));
      var bits = 0, value = 0, at = 0;
      for (var i = 0; i < clean.length; i++) {
        var digit = BASE64.indexOf(clean.charAt(i));
        if (digit < 0) throw new Error("the pixels are not base64");
        value = (value << 6) | digit;
        bits += 6;
        if (bits >= 8) {
          bits -= 8;
          bytes[at++] = (value >> bits) & 0xff;
        }
      }
      return bytes;
    }
    function byteArray(bytes) {
      return Array.prototype.slice.call(bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes);
    }
    class Image extends Resource {
      static new(rgba, width, height) {
        return invoke("image", "new", { rgba: byteArray(rgba), width: width, height: height }).then(function (rid) {
          return new Image(rid);
        });
      }
      static fromBytes(bytes) {
        var body = bytes instanceof Uint8Array || bytes instanceof ArrayBuffer ? bytes : new Uint8Array(bytes);
        return bridge.invoke("plugin:image|from_bytes", body).then(function (rid) { return new Image(rid); });
      }
      static fromPath(p) {
        return invoke("image", "from_path", { path: p }).then(function (rid) { return new Image(rid); });
      }
      rgba() {
        return invoke("image", "rgba", { rid: this.rid }).then(fromBase64);
      }
      size() {
        return invoke("image", "size", { rid: this.rid });
      }
    }
    define("image", { Image: Image });

    // --- menu --------------------------------------------------------------
    var actions = new Map();
    var menuListening = null;
    function onAction(id, action) {
      if (typeof action !== "function") return;
      actions.set(id, action);
      if (!menuListening) {
        menuListening = listen(event.TrellisEvent.MENU, function (message) {
          var handler = actions.get(message.payload && message.payload.id);
          if (handler) handler(message.payload.id);
        });
      }
    }
    function menuOptions(options) {
      var out = {};
      Object.keys(options || {}).forEach(function (key) {
        var value = options[key];
        if (key === "action" || value === undefined) return;
        if (key === "items") value = value.map(ridOf);
        if (key === "icon") value = ridOf(value);
        out[key] = value;
      });
      return out;
    }
    class MenuItemBase extends Resource {
      constructor(rid, id, kind) {
        super(rid);
        Object.defineProperty(this, "id", { value: id, enumerable: true });
        Object.defineProperty(this, "kind", { value: kind, enumerable: true });
      }
      static make(kind, Type, options) {
        return invoke("menu", "new", { kind: kind, options: menuOptions(options) }).then(function (made) {
          onAction(made.id, options && options.action);
          return new Type(made.rid, made.id, kind);
        });
      }
      text() { return invoke("menu", "text", { rid: this.rid }); }
      setText(text) { return invoke("menu", "set_text", { rid: this.rid, text: text }); }
      isEnabled() { return invoke("menu", "is_enabled", { rid: this.rid }); }
      setEnabled(enabled) { return invoke("menu", "set_enabled", { rid: this.rid, enabled: enabled }); }
      setAccelerator(accelerator) {
        return invoke("menu", "set_accelerator", { rid: this.rid, accelerator: accelerator === undefined ? null : accelerator });
      }
    }
    class MenuItem extends MenuItemBase {
      static new(options) { return MenuItemBase.make("item", MenuItem, options); }
    }
    class CheckMenuItem extends MenuItemBase {
      static new(options) { return MenuItemBase.make("check", CheckMenuItem, options); }
      isChecked() { return invoke("menu", "is_checked", { rid: this.rid }); }
      setChecked(checked) { return invoke("menu", "set_checked", { rid: this.rid, checked: checked }); }
    }
    class IconMenuItem extends MenuItemBase {
      static new(options) { return MenuItemBase.make("icon", IconMenuItem, options); }
      setIcon(icon) { return invoke("menu", "set_icon", { rid: this.rid, icon: icon ? ridOf(icon) : null }); }
    }
    class PredefinedMenuItem extends MenuItemBase {
      static new(options) { return MenuItemBase.make("predefined", PredefinedMenuItem, options); }
    }
    var kinds = {};
    function wrapEntry(entry) {
      if (!entry) return null;
      var Type = kinds[entry.kind] || MenuItemBase;
      return new Type(entry.rid, entry.id, entry.kind);
    }
    class MenuBase extends MenuItemBase {
      append(items) { return invoke("menu", "append", { rid: this.rid, items: [].concat(items).map(ridOf) }); }
      prepend(items) { return invoke("menu", "prepend", { rid: this.rid, items: [].concat(items).map(ridOf) }); }
      insert(items, position) {
        return invoke("menu", "insert", { rid: this.rid, items: [].concat(items).map(ridOf), position: position });
      }
      remove(item) { return invoke("menu", "remove", { rid: this.rid, item: ridOf(item) }); }
      removeAt(position) { return invoke("menu", "remove_at", { rid: this.rid, position: position }).then(wrapEntry); }
      items() {
        return invoke("menu", "items", { rid: this.rid }).then(function (list) { return list.map(wrapEntry); });
      }
      get(id) { return invoke("menu", "get", { rid: this.rid, id: id }).then(wrapEntry); }
      popup(at, windowLabel) {
        var args = { rid: this.rid };
        if (at) args.at = { x: at.x, y: at.y };
        if (windowLabel) args.window = typeof windowLabel === "string" ? windowLabel : windowLabel.label;
        return invoke("menu", "popup", args);
      }
    }
    class Submenu extends MenuBase {
      static new(options) { return MenuItemBase.make("submenu", Submenu, options); }
    }
    class Menu extends MenuBase {
      static new(options) { return MenuItemBase.make("menu", Menu, options); }
      static default() {
        return invoke("menu", "create_default").then(function (made) { return new Menu(made.rid, made.id, "menu"); });
      }
      setAsAppMenu() { return invoke("menu", "set_as_app_menu", { rid: this.rid }).then(wrapEntry); }
      setAsWindowMenu(windowLabel) {
        var args = { rid: this.rid };
        if (windowLabel) args.window = typeof windowLabel === "string" ? windowLabel : windowLabel.label;
        return invoke("menu", "set_as_window_menu", args).then(wrapEntry);
      }
    }
    kinds = { menu: Menu, submenu: Submenu, item: MenuItem, check: CheckMenuItem, icon: IconMenuItem,
              predefined: PredefinedMenuItem };
    define("menu", {
      Menu: Menu, Submenu: Submenu, MenuItem: MenuItem, CheckMenuItem: CheckMenuItem,
      IconMenuItem: IconMenuItem, PredefinedMenuItem: PredefinedMenuItem
    });

    // --- tray --------------------------------------------------------------
    var trayActions = new Map();
    var trayListening = null;
    class TrayIcon extends Resource {
      constructor(rid, id) {
        super(rid);
        Object.defineProperty(this, "id", { value: id, enumerable: true });
      }
      static new(options) {
        var args = {};
        Object.keys(options || {}).forEach(function (key) {
          var value = options[key];
          if (key === "action" || value === undefined) return;
          if (key === "icon" || key === "menu") value = ridOf(value);
          args[key === "menuOnLeftClick" ? "menu_on_left_click" : key] = value;
        });
        return invoke("tray", "new", { options: args }).then(function (made) {
          if (options && typeof options.action === "function") {
            trayActions.set(made.id, options.action);
            if (!trayListening) {
              trayListening = listen(event.TrellisEvent.TRAY, function (message) {
                var handler = message.payload && trayActions.get(message.payload.id);
                if (handler) handler(message.payload);
              });
            }
          }
          return new TrayIcon(made.rid, made.id);
        });
      }
      static getById(id) {
        return invoke("tray", "get_by_id", { id: id }).then(function (rid) { return rid ? new TrayIcon(rid, id) : null; });
      }
      static removeById(id) {
        trayActions.delete(id);
        return invoke("tray", "remove_by_id", { id: id });
      }
      setIcon(icon) { return invoke("tray", "set_icon", { rid: this.rid, icon: icon ? ridOf(icon) : null }); }
      setMenu(menu) { return invoke("tray", "set_menu", { rid: this.rid, menu: menu ? ridOf(menu) : null }); }
      setTooltip(text) { return invoke("tray", "set_tooltip", { rid: this.rid, tooltip: text === undefined ? null : text }); }
      setTitle(text) { return invoke("tray", "set_title", { rid: this.rid, title: text === undefined ? null : text }); }
      setVisible(visible) { return invoke("tray", "set_visible", { rid: this.rid, visible: visible }); }
      setShowMenuOnLeftClick(show) { return invoke("tray", "set_show_menu_on_left_click", { rid: this.rid, show: show }); }
      setTempDirPath(p) { return invoke("tray", "set_temp_dir_path", { rid: this.rid, path: p === undefined ? null : p }); }
      setIconAsTemplate(asTemplate) {
        return invoke("tray", "set_icon_as_template", { rid: this.rid, as_template: asTemplate });
      }
    }
    define("tray", { TrayIcon: TrayIcon });
  })();
}
