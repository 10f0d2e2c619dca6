// The document-preview page's script, run against a fake DOM, a fake fetch and a fake vendor script.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as fs from 'node:fs';
import { setImmediate as nextTurn } from 'node:timers/promises';
import { FakeDocument, runScript } from './fake_dom.mjs';

const PAGE = fs.readFileSync(new URL('../../build/weboffice.html', import.meta.url), 'utf8');
const INLINE_SCRIPTS = [...PAGE.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((match) => match[1]);

const SDK_URL = 'https://www.quillmoor.example/static/weboffice/web-office-sdk.js';
const VERIFY_URL = 'https://www.quillmoor.example/api/file/preview/verify';
const REFRESH_URL = 'https://www.quillmoor.example/api/file/preview/refresh-token';
const TOKEN_TIMEOUT_MS = 300000;
const DOCUMENT_URL = 'https://office.vendor.example/office/w/7f3a?_w_appid=quillmoor';

const MESSAGES = {
  missingToken: '缺少文档参数，无法预览',
  sdkUnavailable: '文档预览组件加载失败，请稍后重试',
  loadFailed: '文档加载失败，请稍后重试',
  refreshFailed: '文档授权续期失败，请刷新页面后重试',
};

const unhandled = [];
process.on('unhandledRejection', (reason) => unhandled.push(reason));

function answer(status, body) {
  return {
    ok: status >= 200 && status < 300,
    status,
    json: async () => (typeof body === 'string' ? JSON.parse(body) : body),
  };
}

// The vendor's script as the page sees it; `expire` does what it does when a token's time-out is near.
function fakeSdk() {
  const sdk = { options: null, tokens: [] };
  sdk.config = (options) => {
    sdk.options = options;
    return { setToken: (token) => sdk.tokens.push(token) };
  };
  sdk.expire = async () => {
    const renewed = await sdk.options.refreshToken();
    sdk.tokens.push(renewed);
    return renewed;
  };
  return sdk;
}

// Objects made by the page belong to its own realm; compare their JSON form.
function plain(value) {
  return JSON.parse(JSON.stringify(value));
}

async function settle() {
  for (let i = 0; i < 5; i++) {
    await nextTurn();
  }
}

// Opens the page with `search` as its query; `routes` maps an endpoint to its answers, in order.
async function openPage({ search, routes = {}, sdk = fakeSdk(), sdkLoads = true }) {
  const document = new FakeDocument();
  const mount = document.body.appendChild(document.createElement('div'));
  mount.id = 'weboffice-mount';
  const message = document.body.appendChild(document.createElement('p'));
  message.id = 'weboffice-message';
  message.hidden = true;

  const scripts = [];
  document.onConnected = (element) => {
    if (element.tagName === 'SCRIPT') {
      scripts.push(element);
    }
  };
  const requests = [];
  const fetch = async (url, init) => {
    requests.push({ url, method: init.method, body: JSON.parse(init.body) });
    const queue = routes[url] || [];
    const next = queue.shift();
    if (!next) {
      throw new TypeError(`no answer for ${url}`);
    }
    if (next instanceof Error) {
      throw next;
    }
    return next;
  };
  const window = runScript(INLINE_SCRIPTS[0], {
    document, fetch, URL, URLSearchParams,
    location: { search },
    console: { error: () => {} },
  }, 'weboffice.html');

  if (scripts.length === 1) {
    if (sdkLoads) {
      if (sdk) {
        window.WebOfficeSDK = sdk;
      }
      scripts[0].onload();
    } else {
      scripts[0].onerror();
    }
  }
  await settle();
  return { document, mount, message, scripts, requests, sdk };
}

test('the page has one inline script and the elements it uses', () => {
  assert.ok(PAGE.startsWith('<!DOCTYPE html>'));
  assert.equal(INLINE_SCRIPTS.length, 1);
  assert.match(PAGE, /<div id="weboffice-mount"><\/div>/);
  assert.match(PAGE, /<p id="weboffice-message" role="alert" hidden><\/p>/);
});

test('the token from the query opens the preview and is renewed at its time-out', async () => {
  const page = await openPage({
    search: '?token=abc%2B1&from=board',
    routes: {
      [VERIFY_URL]: [answer(200, { url: DOCUMENT_URL, token: 'access-1' })],
      [REFRESH_URL]: [answer(200, { token: 'access-2' }), answer(200, { token: 'access-3' })],
    },
  });
  assert.deepEqual(page.scripts.map((script) => script.src), [SDK_URL]);
  assert.deepEqual(page.requests, [{ url: VERIFY_URL, method: 'POST', body: { token: 'abc+1' } }]);
  assert.equal(page.sdk.options.url, DOCUMENT_URL);
  assert.equal(page.sdk.options.mount, page.mount);
  assert.deepEqual(plain(page.sdk.tokens), [{ token: 'access-1', timeout: TOKEN_TIMEOUT_MS }]);

  assert.deepEqual(plain(await page.sdk.expire()), { token: 'access-2', timeout: TOKEN_TIMEOUT_MS });
  assert.deepEqual(plain(await page.sdk.expire()), { token: 'access-3', timeout: TOKEN_TIMEOUT_MS });
  assert.deepEqual(page.requests.slice(1), [
    { url: REFRESH_URL, method: 'POST', body: { token: 'access-1' } },
    { url: REFRESH_URL, method: 'POST', body: { token: 'access-2' } },
  ]);
  assert.equal(page.message.hidden, true);
  assert.deepEqual(unhandled, []);
});

test('failures before the preview opens show their message and open nothing', async (t) => {
  const verifyAnswers = (...answers) => ({ [VERIFY_URL]: answers });
  const cases = [
    ['no token in the query', { search: '' }, MESSAGES.missingToken],
    ['an empty token', { search: '?token=' }, MESSAGES.missingToken],
    ['the vendor script does not load', { search: '?token=t', sdkLoads: false }, MESSAGES.sdkUnavailable],
    ['the vendor script defines nothing', { search: '?token=t', sdk: null }, MESSAGES.sdkUnavailable],
    ['verification refused', { search: '?token=t', routes: verifyAnswers(answer(403, { message: 'expired' })) }, MESSAGES.loadFailed],
    ['verification unreachable', { search: '?token=t', routes: verifyAnswers(new TypeError('Failed to fetch')) }, MESSAGES.loadFailed],
    ['an answer that is not JSON', { search: '?token=t', routes: verifyAnswers(answer(200, '<html>gateway</html>')) }, MESSAGES.loadFailed],
    ['an answer without a token', { search: '?token=t', routes: verifyAnswers(answer(200, { url: DOCUMENT_URL })) }, MESSAGES.loadFailed],
    ['an answer without an address', { search: '?token=t', routes: verifyAnswers(answer(200, { token: 'a' })) }, MESSAGES.loadFailed],
    ['an address that is not a web address', { search: '?token=t', routes: verifyAnswers(answer(200, { url: 'javascript:alert(1)', token: 'a' })) }, MESSAGES.loadFailed],
    ['markup in a refusal stays out of the page', { search: '?token=t', routes: verifyAnswers(answer(500, { message: '<img src=x onerror=alert(1)>' })) }, MESSAGES.loadFailed],
  ];
  for (const [name, options, expected] of cases) {
    await t.test(name, async () => {
      const page = await openPage(options);
      assert.equal(page.message.hidden, false);
      assert.equal(page.message.textContent, expected);
      assert.equal(page.sdk && page.sdk.options, null);
      assert.deepEqual(unhandled, []);
    });
  }
  await t.test('nothing is asked of the service before the vendor script is there', async () => {
    const page = await openPage({ search: '?token=t', sdkLoads: false });
    assert.deepEqual(page.requests, []);
  });
});

test('a failed renewal shows its message and tells the vendor script', async (t) => {
  const cases = [
    ['refused', answer(401, {})],
    ['unreachable', new TypeError('Failed to fetch')],
    ['an answer without a token', answer(200, { token: '' })],
  ];
  for (const [name, refresh] of cases) {
    await t.test(name, async () => {
      const page = await openPage({
        search: '?token=t',
        routes: { [VERIFY_URL]: [answer(200, { url: DOCUMENT_URL, token: 'access-1' })], [REFRESH_URL]: [refresh] },
      });
      await assert.rejects(page.sdk.expire());
      assert.equal(page.message.hidden, false);
      assert.equal(page.message.textContent, MESSAGES.refreshFailed);
      assert.deepEqual(unhandled, []);
    });
  }
});
