import assert from "node:assert/strict";
import { test } from "node:test";

import { bridgePage } from "./bridge_page.mjs";

test("the platform's separator and delimiter are published read-only, without a call", () => {
  const page = bridgePage();
  page.run("path-page.js");
  const { plugins } = page.internals;
  assert.deepEqual({ ...plugins.path }, { sep: "/", delimiter: ":" });
  assert.ok(Object.isFrozen(plugins.path));
  assert.equal(Object.getOwnPropertyDescriptor(plugins, "path").writable, false);
  page.run("path-page.js");
  assert.deepEqual({ ...plugins.path }, { sep: "/", delimiter: ":" });
  assert.deepEqual(page.sent, []);
});
