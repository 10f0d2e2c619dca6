import assert from "node:assert/strict";
import { test } from "node:test";

import { bridgePage, element, settled } from "./bridge_page.mjs";

const plain = (value) => JSON.parse(JSON.stringify(value));

test("links to a new browsing context with an outside address go to the shell; others are untouched", async () => {
  const link = (href, target = "_blank", nodeName = "A") => element(nodeName, { href, target });
  const inside = element("SPAN", { parent: element("STRONG", { parent: link("https://www.quillmoor.example/help") }) });
  const cases = [
    ["https", link("https://example.com/a?b#c"), "https://example.com/a?b#c"],
    ["http", link("http://example.com/"), "http://example.com/"],
    ["mailto", link("mailto:team@quillmoor.example"), "mailto:team@quillmoor.example"],
    ["tel", link("tel:+15550100"), "tel:+15550100"],
    ["target in capitals", link("https://example.com/", "_BLANK"), "https://example.com/"],
    ["image map area", link("https://example.com/", "_blank", "AREA"), "https://example.com/"],
    ["a click inside the link", inside, "https://www.quillmoor.example/help"],
    ["same context", link("https://example.com/", ""), null],
    ["named context", link("https://example.com/", "help"), null],
    ["_self", link("https://example.com/", "_self"), null],
    ["own pages", link("trellis://localhost/board"), null],
    ["file", link("file:///etc/passwd"), null],
    ["javascript", link("javascript:alert(1)"), null],
    ["no address", link(""), null],
    ["not a link", element("DIV"), null],
    ["no element", null, null],
  ];
  for (const [name, target, opened] of cases) {
    const page = bridgePage();
    page.run("shell-page.js");
    const event = page.dispatch("click", { target });
    await settled();
    assert.deepEqual(plain(page.sent.map((call) => [call.cmd, call.args])), opened ? [["plugin:shell|open", { path: opened }]] : [], name);
    assert.equal(event.defaultPrevented, opened !== null, name);
  }
});

test("a click whose default the page has prevented is left alone", async () => {
  const page = bridgePage();
  page.run("shell-page.js");
  page.dispatch("click", { target: element("A", { href: "https://example.com/", target: "_blank" }), defaultPrevented: true });
  await settled();
  assert.deepEqual(page.sent, []);
});
