// Global API of the notification plug-in: window.__TRELLIS__.notification,
// also kept in the global variable __TRELLIS_PLUGIN_NOTIFICATION__.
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
// Showing a notification and asking for permission go through the page's
// own Notification object; everything else asks the native side.
//
// The whole script is one statement that does nothing in a page without
// window.__TRELLIS__.
if ("__TRELLIS__" in window) {
  window.__TRELLIS_PLUGIN_NOTIFICATION__ = (function () {
    "use strict";
    var bridge = window.__TRELLIS_INTERNALS__;
    var PLUGIN = "notification";

    function command(name) {
      return "plugin:" + PLUGIN + "|" + name;
    }

    // A listener for one of the plug-in's events; its handler id is the
    // channel over which the native side delivers the events.
    function addPluginListener(event, callback) {
      var channelId = bridge.transformCallback(callback, false);
      return bridge.invoke(command("registerListener"), { event: event, handler: channelId }).then(function () {
        return {
          plugin: PLUGIN,
          event: event,
          channelId: channelId,
          unregister: function () {
            return bridge.invoke(command("remove_listener"), { event: event, channelId: channelId });
          }
        };
      });
    }

    function sendNotification(options) {
      if (typeof options === "string") {
        new window.Notification(options);
      } else {
        new window.Notification(options.title, options);
      }
    }

    function requestPermission() {
      return window.Notification.requestPermission();
    }

    function isPermissionGranted() {
      if (window.Notification.permission !== "default") {
        return Promise.resolve(window.Notification.permission === "granted");
      }
      return bridge.invoke(command("is_permission_granted"));
    }

    function Schedule(at, interval, every) {
      this.at = at;
      this.interval = interval;
      this.every = every;
    }
    Schedule.at = function (date, repeating, allowWhileIdle) {
      return new Schedule({ date: date, repeating: !!repeating, allowWhileIdle: !!allowWhileIdle }, undefined, undefined);
    };
    Schedule.interval = function (interval, allowWhileIdle) {
      return new Schedule(undefined, { interval: interval, allowWhileIdle: !!allowWhileIdle }, undefined);
    };
    Schedule.every = function (kind, count, allowWhileIdle) {
      return new Schedule(undefined, undefined, { interval: kind, count: count, allowWhileIdle: !!allowWhileIdle });
    };

    return {
      sendNotification: sendNotification,
      requestPermission: requestPermission,
      isPermissionGranted: isPermissionGranted,
      active: function () {
        return bridge.invoke(command("get_active"));
      },
      pending: function () {
        return bridge.invoke(command("get_pending"));
      },
      cancel: function (notifications) {
        return bridge.invoke(command("cancel"), { notifications: notifications });
      },
      // Without a list the native side cancels every pending notification.
      cancelAll: function () {
        return bridge.invoke(command("cancel"));
      },
      removeActive: function (notifications) {
        return bridge.invoke(command("remove_active"), { notifications: notifications });
      },
      // Without a list the native side removes every delivered notification.
      removeAllActive: function () {
        return bridge.invoke(command("remove_active"));
      },
      createChannel: function (channel) {
        return bridge.invoke(command("create_channel"), channel);
      },
      removeChannel: function (id) {
        return bridge.invoke(command("delete_channel"), { id: id });
      },
      channels: function () {
        return bridge.invoke(command("listChannels"));
      },
      registerActionTypes: function (types) {
        return bridge.invoke(command("register_action_types"), { types: types });
      },
      onAction: function (callback) {
        return addPluginListener("actionPerformed", callback);
      },
      onNotificationReceived: function (callback) {
        return addPluginListener("notification", callback);
      },
      ScheduleEvery: {
        Year: "year",
        Month: "month",
        TwoWeeks: "twoWeeks",
        Week: "week",
        Day: "day",
        Hour: "hour",
        Minute: "minute",
        Second: "second"
      },
      Importance: { None: 0, Min: 1, Low: 2, Default: 3, High: 4 },
      Visibility: { Secret: -1, Private: 0, Public: 1 },
      Schedule: Schedule
    };
  })();
  Object.defineProperty(window.__TRELLIS__, "notification", {
    value: window.__TRELLIS_PLUGIN_NOTIFICATION__,
    enumerable: true
  });
}
