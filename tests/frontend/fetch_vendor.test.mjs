// tools/frontend/fetch_vendor.mjs against small tarballs made here, with a stand-in for the download.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';
import { fetchVendor, parseLock, readLock, sha512Integrity } from '../../tools/frontend/fetch_vendor.mjs';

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
