import assert from "node:assert/strict";
import { test } from "node:test";

import { fakePage } from "./fake_page.mjs";

// A page Notification that records what it is asked.
function fakeNotificationClass(permission) {
  const shown = [];
  class Notification {
    constructor(title, options) {
      shown.push({ title, options });
    }
    static requestPermission() {
      return Promise.resolve("granted");
    }
  }
  Notification.permission = permission;
  return { Notification, shown };
}

function notificationPage(permission = "default") {
  const { Notification, shown } = fakeNotificationClass(permission);
  const page = fakePage({ extraGlobals: { Notification }, answers: { "plugin:notification|is_permission_granted": true } });
  page.run("notification-api.js");
  return { page, shown, notification: page.evaluate("window.__TRELLIS__.notification") };
}

const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

test("each member calls its native command with its arguments", async () => {
  const cases = [
    ["active", (n) => n.active(), "plugin:notification|get_active", undefined],
    ["pending", (n) => n.pending(), "plugin:notification|get_pending", undefined],
    ["cancel", (n) => n.cancel([1, 2]), "plugin:notification|cancel", { notifications: [1, 2] }],
    ["cancelAll", (n) => n.cancelAll(), "plugin:notification|cancel", undefined],
    ["removeActive", (n) => n.removeActive([{ id: 3 }]), "plugin:notification|remove_active", { notifications: [{ id: 3 }] }],
    ["removeAllActive", (n) => n.removeAllActive(), "plugin:notification|remove_active", undefined],
    ["createChannel", (n) => n.createChannel({ id: "news", name: "News" }), "plugin:notification|create_channel", { id: "news", name: "News" }],
    ["removeChannel", (n) => n.removeChannel("news"), "plugin:notification|delete_channel", { id: "news" }],
    ["channels", (n) => n.channels(), "plugin:notification|listChannels", undefined],
    ["registerActionTypes", (n) => n.registerActionTypes([{ id: "reply" }]), "plugin:notification|register_action_types", { types: [{ id: "reply" }] }],
  ];
  for (const [name, call, cmd, args] of cases) {
    const { page, notification } = notificationPage();
    await call(notification);
    assert.equal(page.calls.length, 1, name);
    assert.equal(page.calls[0].cmd, cmd, name);
    assert.deepEqual(plain(page.calls[0].args), args, name);
  }
});

test("event members register a listener over a handler channel and unregister it", async () => {
  for (const [member, event] of [["onAction", "actionPerformed"], ["onNotificationReceived", "notification"]]) {
    const { page, notification } = notificationPage();
    const received = [];
    const listener = await notification[member]((value) => received.push(value));
    const { cmd, args } = page.calls[0];
    assert.equal(cmd, "plugin:notification|registerListener", member);
    assert.equal(args.event, event);
    assert.equal(typeof args.handler, "number");
    page.deliver(args.handler, { id: 5 });
    assert.deepEqual(received, [{ id: 5 }]);

    assert.equal(listener.channelId, args.handler);
    await listener.unregister();
    assert.deepEqual(plain(page.calls[1]), { cmd: "plugin:notification|remove_listener", args: { event, channelId: args.handler } });
  }
});

test("sendNotification and requestPermission use the page's Notification", async () => {
  const { page, shown, notification } = notificationPage("granted");
  notification.sendNotification("Card moved");
  notification.sendNotification({ title: "Due", body: "today" });
  assert.deepEqual(shown.map((s) => s.title), ["Card moved", "Due"]);
  assert.equal(shown[1].options.body, "today");
  assert.equal(await notification.requestPermission(), "granted");
  assert.deepEqual(page.calls, []);
});

test("isPermissionGranted asks the native side only while the page's answer is 'default'", async () => {
  for (const [permission, expected, asks] of [["granted", true, false], ["denied", false, false], ["default", true, true]]) {
    const { page, notification } = notificationPage(permission);
    assert.equal(await notification.isPermissionGranted(), expected, permission);
    assert.deepEqual(page.calls.map((c) => c.cmd), asks ? ["plugin:notification|is_permission_granted"] : [], permission);
  }
});

test("value tables and Schedule", () => {
  const { notification } = notificationPage();
  assert.deepEqual(plain(notification.ScheduleEvery), {
    Year: "year", Month: "month", TwoWeeks: "twoWeeks", Week: "week",
    Day: "day", Hour: "hour", Minute: "minute", Second: "second",
  });
  assert.deepEqual(plain(notification.Importance), { None: 0, Min: 1, Low: 2, Default: 3, High: 4 });
  assert.deepEqual(plain(notification.Visibility), { Secret: -1, Private: 0, Public: 1 });

  const { Schedule } = notification;
  assert.deepEqual(plain(Schedule.at("2030-01-01", true)), { at: { date: "2030-01-01", repeating: true, allowWhileIdle: false } });
  assert.deepEqual(plain(Schedule.interval({ hour: 1 })), { interval: { interval: { hour: 1 }, allowWhileIdle: false } });
  assert.deepEqual(plain(Schedule.every("day", 2, true)), { every: { interval: "day", count: 2, allowWhileIdle: true } });
});
