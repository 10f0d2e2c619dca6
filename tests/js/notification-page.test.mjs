// The page's Notification object replaced by the notification plug-in's.

import assert from "node:assert/strict";
import { test } from "node:test";

import { bridgePage, settled } from "./bridge_page.mjs";

const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const GRANTED = "plugin:notification|is_permission_granted";
const REQUEST = "plugin:notification|request_permission";
const NOTIFY = "plugin:notification|notify";

// `answers` maps a command to its answer; a missing one is refused.
async function notificationPage(answers) {
  const page = bridgePage({
    native: (call) =>
      call.cmd in answers ? { ok: true, payload: answers[call.cmd] } : { ok: false, payload: "Command " + call.cmd + " not allowed by ACL" },
  });
  page.run("notification-page.js");
  await settled();
  return { page, Notification: page.evaluate("window.Notification") };
}

test("the permission comes from the plug-in when the page loads", async () => {
  const cases = [
    ["granted", { [GRANTED]: true }, "granted"],
    ["denied", { [GRANTED]: false }, "denied"],
    ["not decided", { [GRANTED]: null }, "default"],
    ["refused", {}, "default"],
  ];
  for (const [name, answers, permission] of cases) {
    const { page, Notification } = await notificationPage(answers);
    assert.equal(Notification.permission, permission, name);
    assert.deepEqual(page.sent.map((call) => call.cmd), [GRANTED], name);
  }
  const { page, Notification } = await notificationPage({ [GRANTED]: true });
  page.evaluate('window.Notification.permission = "denied"');
  assert.equal(Notification.permission, "granted");
  assert.throws(() => page.evaluate('"use strict"; window.Notification.permission = "denied"'), { name: "TypeError" });
});

test("requestPermission asks the plug-in and keeps its answer", async () => {
  for (const [answer, permission] of [["granted", "granted"], ["denied", "denied"], ["default", "default"], [true, "default"]]) {
    const { page, Notification } = await notificationPage({ [GRANTED]: null, [REQUEST]: answer });
    const told = [];
    assert.equal(await Notification.requestPermission((value) => told.push(value)), permission, String(answer));
    assert.deepEqual(told, [permission]);
    assert.equal(Notification.permission, permission);
    assert.deepEqual(page.sent.map((call) => call.cmd), [GRANTED, REQUEST]);
  }
  const { Notification } = await notificationPage({});
  await assert.rejects(Notification.requestPermission(), (error) => error === "Command " + REQUEST + " not allowed by ACL");
});

test("a new notification is shown through the plug-in; a failure reaches onerror", async () => {
  const { page, Notification } = await notificationPage({ [GRANTED]: true, [NOTIFY]: null });
  const shown = new Notification("Card moved", { body: "to Done", tag: "board-7" });
  assert.equal(shown.title, "Card moved");
  assert.equal(shown.body, "to Done");
  assert.ok(shown instanceof Notification);
  shown.close();
  await settled();
  assert.deepEqual(plain(page.sent[1]).args, { options: { body: "to Done", tag: "board-7", title: "Card moved" } });

  const failing = await notificationPage({ [GRANTED]: true });
  const errors = [];
  const lost = new failing.Notification(42);
  lost.onerror = (error) => errors.push(error);
  await settled();
  assert.deepEqual(plain(failing.page.sent[1].args), { options: { title: "42" } });
  assert.deepEqual(errors, ["Command " + NOTIFY + " not allowed by ACL"]);

  assert.throws(() => page.evaluate("window.Notification('x')"), { name: "TypeError" });
  assert.throws(() => page.evaluate("new window.Notification()"), { name: "TypeError" });
});

test("the notification module's sendNotification and isPermissionGranted go through it", async () => {
  const { page } = await notificationPage({ [GRANTED]: true, [NOTIFY]: null });
  page.run("global-api.js");
  page.run("notification-api.js");
  const notification = page.evaluate("window.__TRELLIS__.notification");
  notification.sendNotification("Due today");
  notification.sendNotification({ title: "Due", body: "tomorrow" });
  assert.equal(await notification.isPermissionGranted(), true);
  await settled();
  assert.deepEqual(plain(page.sent.map((call) => [call.cmd, call.args])), [
    [GRANTED, {}],
    [NOTIFY, { options: { title: "Due today" } }],
    [NOTIFY, { options: { title: "Due", body: "tomorrow" } }],
  ]);
});
