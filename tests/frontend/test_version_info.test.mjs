// The tester's version badge.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as fs from 'node:fs';
import { FakeDocument, runScript } from './fake_dom.mjs';

const SCRIPT = fs.readFileSync(new URL('../../build/lib/testVersionInfo.js', import.meta.url), 'utf8');
const VERSION = '65a1f0c2d3e4b5a6978899aa';

function badgeFor(cookie, options = {}) {
  const document = new FakeDocument({ cookie, ...options });
  runScript(SCRIPT, { document }, 'testVersionInfo.js');
  return { document, badge: document.getElementById('test-version-info') };
}

test('a valid tester cookie shows its version in a fixed badge at the bottom left', async (t) => {
  const cookies = [
    ['the only cookie', `quillmoor_test_version=${VERSION}`],
    ['among others', `session=abc; quillmoor_test_version=${VERSION}; theme=dark`],
    ['without a space after the separator', `session=abc;quillmoor_test_version=${VERSION}`],
    ['the first of two, as the browser lists the closest path first', `quillmoor_test_version=${VERSION}; quillmoor_test_version=bbbbbbbbbbbbbbbbbbbbbbbb`],
  ];
  for (const [name, cookie] of cookies) {
    await t.test(name, () => {
      const { document, badge } = badgeFor(cookie);
      assert.ok(badge, 'badge shown');
      assert.equal(badge.textContent, VERSION);
      assert.equal(badge.parentNode, document.body);
      assert.equal(badge.style.position, 'fixed');
      assert.equal(badge.style.left, '0');
      assert.equal(badge.style.bottom, '0');
    });
  }
});

test('any other cookie shows nothing', async (t) => {
  const cookies = [
    ['no cookies', ''],
    ['23 digits', `quillmoor_test_version=${VERSION.slice(1)}`],
    ['25 digits', `quillmoor_test_version=${VERSION}0`],
    ['uppercase hex', `quillmoor_test_version=${VERSION.toUpperCase()}`],
    ['not hex', 'quillmoor_test_version=65a1f0c2d3e4b5a6978899ag'],
    ['empty value', 'quillmoor_test_version='],
    ['quoted value', `quillmoor_test_version="${VERSION}"`],
    ['markup', 'quillmoor_test_version=<img src=x onerror=alert(1)>'],
    ['markup after valid digits', `quillmoor_test_version=${VERSION}<b>x</b>`],
    ['a longer name', `quillmoor_test_version_old=${VERSION}`],
    ['a name that ends the same', `xquillmoor_test_version=${VERSION}`],
    ['the version as a value of another cookie', `other=quillmoor_test_version=${VERSION}`],
  ];
  for (const [name, cookie] of cookies) {
    await t.test(name, () => {
      const { document, badge } = badgeFor(cookie);
      assert.equal(badge, null);
      assert.equal(document.body.children.length, 0);
    });
  }
});

test('run from the head, the badge waits for the body', () => {
  const { document, badge } = badgeFor(`quillmoor_test_version=${VERSION}`, { readyState: 'loading', withBody: false });
  assert.equal(badge, null);
  document.finishParsing();
  assert.equal(document.getElementById('test-version-info').textContent, VERSION);
});
