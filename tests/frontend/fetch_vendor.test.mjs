// tools/frontend/fetch_vendor.mjs against small tarballs made here, with a stand-in for the download.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import * as fs from 'node:fs';
import * as net from 'node:net';
import * as os from 'node:os';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  fetchVendor, npmFailureCause, parseLock, readLock, sha512Integrity,
} from '../../tools/frontend/fetch_vendor.mjs';

const SCRIPT = fileURLToPath(new URL('../../tools/frontend/fetch_vendor.mjs', import.meta.url));

function scratch(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fetch-vendor-test-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// A package tarball as the registry serves it: files under "package/".
function makeTarball(dir, name, files) {
  const root = path.join(dir, `src-${name}`);
  for (const [file, content] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, 'package', file)), { recursive: true });
    fs.writeFileSync(path.join(root, 'package', file), content);
  }
  const tarball = path.join(dir, `${name}.tgz`);
  const result = spawnSync('tar', ['-czf', tarball, '-C', root, 'package']);
  assert.equal(result.status, 0, String(result.stderr));
  return tarball;
}

function lockEntry(name, tarball, file, content, asset) {
  return {
    name,
    version: '1.0.0',
    tarball: `https://registry.npmjs.org/${name}/-/${name}-1.0.0.tgz`,
    integrity: sha512Integrity(fs.readFileSync(tarball)),
    file: `package/${file}`,
    file_integrity: sha512Integrity(Buffer.from(content)),
    asset,
  };
}

// Serves each package's tarball from `tarballs` (by name) and counts the downloads.
function downloader(tarballs) {
  const download = (entry, dir) => {
    download.calls.push(entry.name);
    const target = path.join(dir, `${entry.name}-${entry.version}.tgz`);
    fs.copyFileSync(tarballs[entry.name], target);
    return target;
  };
  download.calls = [];
  return download;
}

function twoPackages(dir) {
  const parser = makeTarball(dir, 'parser', { 'dist/parser.min.js': 'parser();', 'README.md': 'readme' });
  const worker = makeTarball(dir, 'worker', { 'lib/worker.js': 'worker();' });
  return {
    tarballs: { parser, worker },
    entries: [
      lockEntry('parser', parser, 'dist/parser.min.js', 'parser();', '/lib/parser.min.js'),
      lockEntry('worker', worker, 'lib/worker.js', 'worker();', '/worker.js'),
    ],
  };
}

function filesUnder(dir, prefix = '') {
  if (!fs.existsSync(dir)) {
    return [];
  }
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => entry.isDirectory()
    ? filesUnder(path.join(dir, entry.name), `${prefix}${entry.name}/`)
    : [`${prefix}${entry.name}`]).sort();
}

test('each listed file lands at its asset path, and a second run downloads nothing', async (t) => {
  const dir = scratch(t);
  const outDir = path.join(dir, 'out');
  const { tarballs, entries } = twoPackages(dir);
  const download = downloader(tarballs);

  assert.deepEqual(await fetchVendor({ entries, outDir, download }), ['/lib/parser.min.js', '/worker.js']);
  assert.deepEqual(filesUnder(outDir), ['lib/parser.min.js', 'worker.js']);
  assert.equal(fs.readFileSync(path.join(outDir, 'lib', 'parser.min.js'), 'utf8'), 'parser();');
  assert.equal(fs.readFileSync(path.join(outDir, 'worker.js'), 'utf8'), 'worker();');

  download.calls.length = 0;
  assert.deepEqual(await fetchVendor({ entries, outDir, download }), []);
  assert.deepEqual(download.calls, []);
});

test('a file that differs from the lock is fetched again, and only that one', async (t) => {
  const dir = scratch(t);
  const outDir = path.join(dir, 'out');
  const { tarballs, entries } = twoPackages(dir);
  await fetchVendor({ entries, outDir, download: downloader(tarballs) });
  fs.writeFileSync(path.join(outDir, 'worker.js'), 'edited by hand');

  const download = downloader(tarballs);
  assert.deepEqual(await fetchVendor({ entries, outDir, download }), ['/worker.js']);
  assert.deepEqual(download.calls, ['worker']);
  assert.equal(fs.readFileSync(path.join(outDir, 'worker.js'), 'utf8'), 'worker();');
});

test('a download that does not match the lock writes nothing at all', async (t) => {
  const cases = [
    ['tarball integrity', (dir, entries, tarballs) => {
      tarballs.worker = makeTarball(dir, 'tampered', { 'lib/worker.js': 'evil();' });
    }, /worker@1\.0\.0: tarball integrity mismatch.*nothing was written/],
    ['file integrity', (dir, entries) => {
      entries[1].file_integrity = sha512Integrity(Buffer.from('something else'));
    }, /worker@1\.0\.0: package\/lib\/worker\.js does not match the lock.*nothing was written/],
    ['file missing from the tarball', (dir, entries) => {
      entries[1].file = 'package/lib/absent.js';
    }, /tar could not take package\/lib\/absent\.js out of/],
  ];
  for (const [name, spoil, message] of cases) {
    await t.test(name, async () => {
      const dir = scratch(t);
      const outDir = path.join(dir, 'out');
      const { tarballs, entries } = twoPackages(dir);
      spoil(dir, entries, tarballs);
      await assert.rejects(fetchVendor({ entries, outDir, download: downloader(tarballs) }), message);
      assert.deepEqual(filesUnder(outDir), [], 'the good package is not written either');
    });
  }
});

test('the lock is checked before anything is fetched', async (t) => {
  const good = readLock()[0];
  const cases = [
    ['not JSON', '{', /vendor lock is not JSON/],
    ['no packages', '{"packages": []}', /no "packages" list/],
    ['a missing field', [{ ...good, integrity: undefined }], /ua-parser-js@0\.7\.18 has no "integrity"/],
    ['a weaker hash', [{ ...good, integrity: 'sha1-2jmj7l5rSw0yVb/vlWAYkK/YBwk=' }], /"integrity" is not a sha512 integrity value/],
    ['an asset outside the output', [{ ...good, asset: '/../escape.js' }], /"asset" must be an absolute asset path/],
    ['a relative asset', [{ ...good, asset: 'lib/x.js' }], /"asset" must be an absolute asset path/],
    ['a tarball file climbing out', [{ ...good, file: 'package/../../x.js' }], /"file" must be a relative path/],
    ['two packages on one asset', [good, { ...good, name: 'other' }], /two packages write \/lib\/ua-parser\.min\.js/],
  ];
  for (const [name, lock, message] of cases) {
    await t.test(name, () => {
      const text = typeof lock === 'string' ? lock : JSON.stringify({ packages: lock });
      assert.throws(() => parseLock(text), message);
    });
  }
});

test('the committed lock pins the three outside scripts', () => {
  const entries = readLock();
  assert.deepEqual(entries.map((entry) => [entry.name, entry.version, entry.file, entry.asset]), [
    ['ua-parser-js', '0.7.18', 'package/dist/ua-parser.min.js', '/lib/ua-parser.min.js'],
    ['msw', '0.49.1', 'package/lib/mockServiceWorker.js', '/mockServiceWorker.js'],
    ['event-source-polyfill', '1.0.31', 'package/src/eventsource.js', '/lib/eventsource-polyfill.js'],
  ]);
  for (const entry of entries) {
    assert.equal(entry.tarball, `https://registry.npmjs.org/${entry.name}/-/${entry.name}-${entry.version}.tgz`);
  }
});

test('the command wants exactly one output directory', () => {
  for (const args of [[], ['a', 'b'], ['--help']]) {
    const result = spawnSync(process.execPath, [SCRIPT, ...args], { encoding: 'utf8' });
    assert.equal(result.status, 2, `arguments ${JSON.stringify(args)}`);
    assert.match(result.stderr, /usage: node fetch_vendor\.mjs <output directory>/);
  }
});

test("npm's failure keeps the line that says which request failed and why", () => {
  const refused = 'FetchError: request to http://127.0.0.1:9/ua-parser-js failed, reason: connect ECONNREFUSED 127.0.0.1:9';
  const cases = [
    ['npm 10 and later, with the JSON error on standard output', JSON.stringify({
      error: { code: 'ECONNREFUSED', summary: refused, detail: "If you are behind a proxy, please make sure that the 'proxy' config is set properly." },
    }), [
      'npm error code ECONNREFUSED',
      `npm error ${refused}`,
      'npm error     at ClientRequest.<anonymous> (/usr/lib/node_modules/npm/node_modules/minipass-fetch/lib/index.js:130:14)',
      'npm error }',
      'npm error',
      "npm error If you are behind a proxy, please make sure that the 'proxy' config is set properly.  See: 'npm help config'",
      'npm error A complete log of this run can be found in: /root/.npm/_logs/1-debug-0.log',
    ], `${refused} (A complete log of this run can be found in: /root/.npm/_logs/1-debug-0.log)`],
    ['standard error alone, offline with nothing cached', '', [
      'npm error code ENOTCACHED',
      "npm error request to https://registry.npmjs.org/msw failed: cache mode is 'only-if-cached' but no cached response is available.",
      'npm error A complete log of this run can be found in: /root/.npm/_logs/2-debug-0.log',
    ], "ENOTCACHED: request to https://registry.npmjs.org/msw failed: cache mode is 'only-if-cached' but no cached response is available. (A complete log of this run can be found in: /root/.npm/_logs/2-debug-0.log)"],
    ['older npm, with the log on a line of its own', 'not JSON', [
      'npm ERR! code EAI_AGAIN',
      'npm ERR! errno EAI_AGAIN',
      'npm ERR! request to https://registry.npmjs.org/msw failed, reason: getaddrinfo EAI_AGAIN registry.npmjs.org',
      'npm ERR! ',
      'npm ERR! A complete log of this run can be found in:',
      'npm ERR!     /root/.npm/_logs/3-debug-0.log',
    ], 'request to https://registry.npmjs.org/msw failed, reason: getaddrinfo EAI_AGAIN registry.npmjs.org (A complete log of this run can be found in: /root/.npm/_logs/3-debug-0.log)'],
    ['no request named: the last lines', '', [
      'npm error code E404',
      'npm error 404 Not Found - GET https://registry.npmjs.org/nope - Not found',
      'npm error 404',
      "npm error 404  'nope@1.0.0' is not in this registry.",
    ], "E404: 404 Not Found - GET https://registry.npmjs.org/nope - Not found 404 404  'nope@1.0.0' is not in this registry."],
  ];
  for (const [name, stdout, stderr, cause] of cases) {
    assert.equal(npmFailureCause(stdout, `${stderr.join('\n')}\n`), cause, name);
  }
});

// A loopback port that nothing listens on: one just given up by a server of this test.
async function closedPort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

test('with no registry reachable the command says which request failed and why', async (t) => {
  if (spawnSync('npm', ['--version']).status !== 0) {
    t.skip('npm is not on the path');
    return;
  }
  const port = await closedPort();
  const cases = [
    ['offline with nothing cached', { npm_config_offline: 'true' },
      /npm pack ua-parser-js@0\.7\.18 failed \(exit 1\): ENOTCACHED: request to \S+ failed: cache mode is 'only-if-cached'/],
    ['a registry that refuses the connection', { npm_config_registry: `http://127.0.0.1:${port}/`, npm_config_fetch_retries: '0' },
      new RegExp(`npm pack ua-parser-js@0\\.7\\.18 failed \\(exit 1\\): .*request to http://127\\.0\\.0\\.1:${port}/ua-parser-js failed, reason: connect ECONNREFUSED`)],
  ];
  for (const [name, settings, message] of cases) {
    await t.test(name, () => {
      const dir = scratch(t);
      const outDir = path.join(dir, 'out');
      // An empty cache of its own, so that what the build fetched cannot answer.
      const env = { ...process.env, npm_config_cache: path.join(dir, 'cache'), ...settings };
      const result = spawnSync(process.execPath, [SCRIPT, outDir], { encoding: 'utf8', env });
      assert.equal(result.status, 1, result.stderr);
      assert.match(result.stderr, /^fetch_vendor: error: /);
      assert.match(result.stderr, message);
      assert.deepEqual(filesUnder(outDir), []);
    });
  }
});
