// The browser check against the real ua-parser-js, fetched by tools/frontend/fetch_vendor.mjs.
// Give its output directory in QUILLMOOR_FRONTEND_VENDOR (or as the first argument after the file);
// without it the cases that need the parser are skipped.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as fs from 'node:fs';
import * as path from 'node:path';
import { FakeDocument, createWindow, runIn } from './fake_dom.mjs';

const ROOT = new URL('../../', import.meta.url);
const CHECK_SCRIPT = fs.readFileSync(new URL('build/lib/detectbrowser.js', ROOT), 'utf8');

const UNSUPPORTED = '您的浏览器暂不支持，请使用 Chrome、Safari 或 Firefox 浏览器';
const OUTDATED = '您的浏览器版本过低，请升级后再访问';

const vendorDir = process.env.QUILLMOOR_FRONTEND_VENDOR || process.argv[2] || '';
const parserPath = vendorDir && path.join(vendorDir, 'lib', 'ua-parser.min.js');
const parserScript = parserPath && fs.existsSync(parserPath) ? fs.readFileSync(parserPath, 'utf8') : null;
const skipWithoutParser = parserScript
  ? false
  : `ua-parser-js not found${vendorDir ? ` in ${vendorDir}` : ''}: set QUILLMOOR_FRONTEND_VENDOR to the output directory of tools/frontend/fetch_vendor.mjs`;

function pageWithRoot(options) {
  const document = new FakeDocument(options);
  if (document.body) {
    const root = document.createElement('div');
    root.id = 'root';
    document.body.appendChild(root);
  }
  return document;
}

function runCheck({ userAgent, document = pageWithRoot(), parser = parserScript, UAParser }) {
  const globals = { document, navigator: { userAgent } };
  if (UAParser) {
    globals.UAParser = UAParser;
  }
  const window = createWindow(globals);
  if (parser) {
    runIn(window, parser, 'ua-parser.min.js');
  }
  runIn(window, CHECK_SCRIPT, 'detectbrowser.js');
  return document;
}

function outcome(document) {
  const root = document.getElementById('root');
  const notice = document.getElementById('browser-notice');
  return {
    rootHidden: root ? root.style.display === 'none' : null,
    message: notice ? notice.textContent : null,
  };
}

const BROWSERS = [
  // [case, user agent, expected message or null]
  ['Chrome 120 on Windows', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36', null],
  ['Chrome 60, the oldest accepted', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/60.0.3112.90 Safari/537.36', null],
  ['Chromium-based Edge 120', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.91', null],
  ['Chrome on Android', 'Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Mobile Safari/537.36', null],
  ['Chrome on iOS', 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) CriOS/120.0.6099.119 Mobile/15E148 Safari/604.1', null],
  ['Safari 17 on macOS', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 Safari/605.1.15', null],
  ['Safari 10, the oldest accepted', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_12) AppleWebKit/602.1.50 (KHTML, like Gecko) Version/10.0 Safari/602.1.50', null],
  ['Safari on iOS 17', 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 Mobile/15E148 Safari/604.1', null],
  ['WebKitGTK web view', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.0 Safari/605.1.15', null],
  ['Firefox 121', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0', null],
  ['Firefox 40, the oldest accepted', 'Mozilla/5.0 (Windows NT 6.1; WOW64; rv:40.0) Gecko/20100101 Firefox/40.0', null],
  ['WeChat on iOS, no version rule for it', 'Mozilla/5.0 (iPhone; CPU iPhone OS 16_6 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148 MicroMessenger/8.0.42(0x18002a2d) NetType/WIFI Language/zh_CN', null],
  ['Chrome 59', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/59.0.3071.115 Safari/537.36', OUTDATED],
  ['Safari 9.1', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_11_6) AppleWebKit/601.7.7 (KHTML, like Gecko) Version/9.1.2 Safari/601.7.7', OUTDATED],
  ['Safari on iOS 9', 'Mozilla/5.0 (iPhone; CPU iPhone OS 9_3_5 like Mac OS X) AppleWebKit/601.1.46 (KHTML, like Gecko) Version/9.0 Mobile/13G36 Safari/601.1', OUTDATED],
  ['Firefox 39', 'Mozilla/5.0 (Windows NT 6.1; WOW64; rv:39.0) Gecko/20100101 Firefox/39.0', OUTDATED],
  ['Internet Explorer 11', 'Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko', UNSUPPORTED],
  ['Internet Explorer 9', 'Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)', UNSUPPORTED],
  ['legacy Edge 18', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/70.0.3538.102 Safari/537.36 Edge/18.19041', UNSUPPORTED],
  ['Opera 12 (Presto)', 'Opera/9.80 (Windows NT 6.1; WOW64) Presto/2.12.388 Version/12.18', UNSUPPORTED],
  ['no engine at all', 'curl/8.5.0', UNSUPPORTED],
];

test('real user agents: supported ones pass, others get their notice', { skip: skipWithoutParser }, async (t) => {
  for (const [name, userAgent, expected] of BROWSERS) {
    await t.test(name, () => {
      const result = outcome(runCheck({ userAgent }));
      assert.deepEqual(result, expected === null
        ? { rootHidden: false, message: null }
        : { rootHidden: true, message: expected });
    });
  }
});

// A stand-in parser with a fixed answer, for cases that need no real user agent.
function parserReporting(browser, engine) {
  return function UAParser() {
    this.getResult = () => ({ browser, engine });
  };
}

const IE9 = parserReporting({ name: 'IE', version: '9.0', major: '9' }, { name: 'Trident', version: '5.0' });
const FIREFOX_39 = parserReporting({ name: 'Firefox', version: '39.0', major: '39' }, { name: 'Gecko', version: '39.0' });

test('the check waits for the document when the script runs while it loads', () => {
  const document = new FakeDocument({ readyState: 'loading', withBody: false });
  runCheck({ userAgent: '', document, parser: '', UAParser: IE9 });
  assert.equal(document.getElementById('browser-notice'), null);
  document.finishParsing();
  assert.equal(outcome(document).message, UNSUPPORTED);
});

test('a notice element the page already has is used, and a page without a root still gets the notice', () => {
  const document = new FakeDocument();
  const own = document.createElement('p');
  own.id = 'browser-notice';
  own.style.display = 'none';
  document.body.appendChild(own);
  runCheck({ userAgent: '', document, parser: '', UAParser: FIREFOX_39 });
  assert.equal(document.getElementById('browser-notice'), own);
  assert.equal(own.textContent, OUTDATED);
  assert.equal(own.style.display, 'block');
  assert.equal([...document.body.descendants()].length, 1);
});

test('engine names and versions beyond what ua-parser-js 0.7.18 reports', async (t) => {
  const cases = [
    ['Blink, as later parser releases name Chrome\'s engine', { name: 'Chrome', version: '120.0.0.0', major: '120' }, { name: 'Blink' }, null],
    ['Blink with an old Chrome', { name: 'Chrome', version: '59.0', major: '59' }, { name: 'Blink' }, OUTDATED],
    ['a version the parser could not read is not held against the browser', { name: 'Safari' }, { name: 'WebKit' }, null],
    ['an engine the parser could not name', {}, {}, UNSUPPORTED],
  ];
  for (const [name, browser, engine, expected] of cases) {
    await t.test(name, () => {
      const document = runCheck({ userAgent: '', parser: '', UAParser: parserReporting(browser, engine) });
      assert.equal(outcome(document).message, expected);
    });
  }
});

test('without the parser the page is left alone', () => {
  const document = runCheck({ userAgent: 'Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)', parser: '' });
  assert.deepEqual(outcome(document), { rootHidden: false, message: null });
});
