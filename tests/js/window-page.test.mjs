import assert from "node:assert/strict";
import { test } from "node:test";

import { bridgePage, element, settled } from "./bridge_page.mjs";

const DRAG = "plugin:window|start_dragging";
const MAXIMISE = "plugin:window|internal_toggle_maximize";

test("presses on a drag region drag or toggle maximised; others are left to the page", async () => {
  const region = element("DIV", { attributes: { "data-trellis-drag-region": "" } });
  const cases = [
    ["left press", region, 0, 1, DRAG],
    ["second press of a double click", region, 0, 2, MAXIMISE],
    ["third press", region, 0, 3, DRAG],
    ["any attribute value", element("HEADER", { attributes: { "data-trellis-drag-region": "false" } }), 0, 1, DRAG],
    ["right press", region, 2, 1, null],
    ["middle double press", region, 1, 2, null],
    ["unmarked element", element("DIV"), 0, 1, null],
    ["child of a region", element("BUTTON", { parent: region }), 0, 1, null],
    ["no element", null, 0, 1, null],
  ];
  for (const [name, target, button, detail, command] of cases) {
    const page = bridgePage();
    page.run("window-page.js");
    const event = page.dispatch("mousedown", { target, button, detail });
    await settled();
    assert.deepEqual(page.sent.map((call) => call.cmd), command ? [command] : [], name);
    assert.equal(event.defaultPrevented, command !== null, name);
  }
});
