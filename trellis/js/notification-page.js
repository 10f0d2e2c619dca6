// The notification plug-in's page script: the page's Notification object
// becomes one that goes through the plug-in.
//   new Notification(title, options)
//       "plugin:notification|notify" with { options: { ...options, title } };
//       a failure goes to the notification's onerror.
//   Notification.requestPermission(callback?) -> Promise of "granted",
//       "denied" or "default": the answer of "plugin:notification|request_permission".
//   Notification.permission
//       read-only; "default" until "plugin:notification|is_permission_granted",
//       asked once when the page loads, answers true ("granted"), false
//       ("denied") or null, or until a permission request is answered.
(function () {
  "use strict";
  var internals = window.__TRELLIS_INTERNALS__;
  if (!internals) return;
  var invoke = internals.invoke;
  var permission = "default";
  var requested = false;

  function Notification(title, options) {
    if (!(this instanceof Notification)) throw new TypeError("Notification must be called with new");
    if (arguments.length === 0) throw new TypeError("a notification needs a title");
    var self = this;
    var settings = Object.assign({}, options, { title: String(title) });
    this.title = settings.title;
    this.body = settings.body === undefined ? "" : String(settings.body);
    this.onerror = null;
    invoke("plugin:notification|notify", { options: settings }).catch(function (error) {
      if (typeof self.onerror === "function") self.onerror(error);
    });
  }
  Notification.prototype.close = function () {};

  Notification.requestPermission = function (callback) {
    requested = true;
    return invoke("plugin:notification|request_permission").then(function (answer) {
      permission = answer === "granted" || answer === "denied" ? answer : "default";
      if (typeof callback === "function") callback(permission);
      return permission;
    });
  };
  Object.defineProperty(Notification, "permission", {
    get: function () {
      return permission;
    },
    enumerable: true
  });

  Object.defineProperty(window, "Notification", { value: Notification, writable: true, configurable: true });

  // Refused when the application grants pages no notification commands:
  // the permission then stays "default".
  invoke("plugin:notification|is_permission_granted").then(
    function (granted) {
      if (requested) return;
      permission = granted === true ? "granted" : granted === false ? "denied" : "default";
    },
    function () {}
  );
})();
