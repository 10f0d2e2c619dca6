#!/usr/bin/env node
// Puts the outside scripts of the front end (tools/frontend/vendor.lock.json) into a directory, each at
// its asset path, so that they can be packed together with build/.
//
//   node tools/frontend/fetch_vendor.mjs <output directory>
//
// Files already there with the locked content are left alone and nothing is downloaded. Otherwise each
// missing package is downloaded with `npm pack` (so npm's cache, registry and proxy settings apply, and no
// package script runs), its tarball checked against the locked sha512, and only the one listed file taken
// out of it. Every download is checked before the first file is written: on a mismatch the output
// directory is left as it was.
//
// Node 18 or later, no dependencies; needs npm and tar on the path when something has to be fetched.

import { createHash } from 'node:crypto';
import { spawnSync } from 'node:child_process';
import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';

export const DEFAULT_LOCK_PATH = fileURLToPath(new URL('./vendor.lock.json', import.meta.url));

const INTEGRITY_PATTERN = /^sha512-[A-Za-z0-9+/]{86}==$/;

export function sha512Integrity(bytes) {
  return 'sha512-' + createHash('sha512').update(bytes).digest('base64');
}

function isSafeRelativePath(text) {
  const parts = text.split('/');
  return text !== '' && !text.includes('\\') && !text.startsWith('/') &&
    parts.every((part) => part !== '' && part !== '.' && part !== '..');
}

// Reads the lock and refuses anything that could write outside the output directory or skip a check.
export function parseLock(text) {
  let lock;
  try {
    lock = JSON.parse(text);
  } catch (error) {
    throw new Error(`vendor lock is not JSON: ${error.message}`);
  }
  if (!lock || !Array.isArray(lock.packages) || lock.packages.length === 0) {
    throw new Error('vendor lock has no "packages" list');
  }
  const assets = new Set();
  return lock.packages.map((entry, index) => {
    const label = entry && entry.name ? `${entry.name}@${entry.version}` : `package ${index + 1}`;
    for (const field of ['name', 'version', 'tarball', 'integrity', 'file', 'file_integrity', 'asset']) {
      if (typeof entry[field] !== 'string' || entry[field] === '') {
        throw new Error(`vendor lock: ${label} has no "${field}"`);
      }
    }
    for (const field of ['integrity', 'file_integrity']) {
      if (!INTEGRITY_PATTERN.test(entry[field])) {
        throw new Error(`vendor lock: ${label} "${field}" is not a sha512 integrity value`);
      }
    }
    if (!isSafeRelativePath(entry.file)) {
      throw new Error(`vendor lock: ${label} "file" must be a relative path inside the tarball`);
    }
    if (!entry.asset.startsWith('/') || !isSafeRelativePath(entry.asset.slice(1))) {
      throw new Error(`vendor lock: ${label} "asset" must be an absolute asset path such as "/lib/x.js"`);
    }
    if (assets.has(entry.asset)) {
      throw new Error(`vendor lock: two packages write ${entry.asset}`);
    }
    assets.add(entry.asset);
    return entry;
  });
}

export function readLock(lockPath = DEFAULT_LOCK_PATH) {
  return parseLock(fs.readFileSync(lockPath, 'utf8'));
}

function targetPath(outDir, entry) {
  return path.join(outDir, ...entry.asset.slice(1).split('/'));
}

function isUpToDate(target, entry) {
  try {
    return sha512Integrity(fs.readFileSync(target)) === entry.file_integrity;
  } catch {
    return false;
  }
}

// npm's account of why a command failed, in one line. npm puts the cause (which request failed and why)
// in the middle of its error output, before its advice and the path of its log: the cause is the error
// summary of --json on standard output, or else the same line of standard error; lacking both, its last
// lines. npm's error code goes before a cause that does not name it, and the log's path after it.
export function npmFailureCause(stdout, stderr) {
  const lines = stderr.split('\n')
    .map((line) => line.replace(/^npm (?:error|ERR!)/, '').trim())
    .filter((line) => line !== '');
  let reported = {};
  try {
    reported = JSON.parse(stdout).error ?? {};
  } catch {
    // npm printed no JSON error: its standard error is all there is.
  }
  let cause = typeof reported.summary === 'string' && reported.summary !== '' ? reported.summary
    : lines.find((line) => /\brequest to \S+ failed\b/.test(line)) ?? lines.slice(-3).join(' ');
  const code = typeof reported.code === 'string' ? reported.code : lines.find((line) => /^code E\w+$/.test(line))?.slice(5);
  if (code && !cause.includes(code)) {
    cause = `${code}: ${cause}`;
  }
  // Older npm puts the log's path on a line of its own.
  const at = lines.findIndex((line) => line.startsWith('A complete log of this run can be found in'));
  const log = at < 0 ? undefined
    : lines[at].endsWith(':') && at + 1 < lines.length ? `${lines[at]} ${lines[at + 1]}` : lines[at];
  return log && !cause.includes(log) ? `${cause} (${log})` : cause;
}

// Downloads one package's tarball into `dir` with npm and answers the tarball's path.
export function npmPack(entry, dir) {
  const packageId = `${entry.name}@${entry.version}`;
  const result = spawnSync('npm', ['pack', packageId, '--pack-destination', dir, '--json', '--ignore-scripts'], {
    cwd: dir,
    encoding: 'utf8',
    shell: process.platform === 'win32',
  });
  if (result.error) {
    throw new Error(`could not run npm for ${packageId}: ${result.error.message}`);
  }
  if (result.status !== 0) {
    throw new Error(`npm pack ${packageId} failed (exit ${result.status}): ${npmFailureCause(result.stdout, result.stderr)}`);
  }
  let filename;
  try {
    filename = JSON.parse(result.stdout)[0].filename;
  } catch {
    throw new Error(`npm pack ${packageId} printed no tarball name`);
  }
  return path.join(dir, filename);
}

function extractFile(tarball, member, dir) {
  const result = spawnSync('tar', ['-xzf', tarball, '-C', dir, member], { encoding: 'utf8' });
  if (result.error) {
    throw new Error(`could not run tar: ${result.error.message}`);
  }
  if (result.status !== 0) {
    throw new Error(`tar could not take ${member} out of ${path.basename(tarball)}: ${result.stderr.trim()}`);
  }
  return fs.readFileSync(path.join(dir, ...member.split('/')));
}

function writeAtomically(target, bytes) {
  fs.mkdirSync(path.dirname(target), { recursive: true });
  const partial = `${target}.partial-${process.pid}`;
  fs.writeFileSync(partial, bytes);
  fs.renameSync(partial, target);
}

// Brings `outDir` up to date with the lock. `download(entry, dir)` answers the path of the package's
// tarball inside `dir` (npm pack unless a caller supplies another). Answers the assets it wrote.
export async function fetchVendor({ entries, outDir, download = npmPack, log = () => {} }) {
  const stale = entries.filter((entry) => !isUpToDate(targetPath(outDir, entry), entry));
  if (stale.length === 0) {
    log(`vendor files in ${outDir} are up to date`);
    return [];
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmoor-vendor-'));
  try {
    const verified = [];
    for (const [index, entry] of stale.entries()) {
      const label = `${entry.name}@${entry.version}`;
      const packDir = path.join(work, `pack-${index}`);
      const extractDir = path.join(work, `extract-${index}`);
      fs.mkdirSync(packDir);
      fs.mkdirSync(extractDir);
      log(`fetching ${label}`);
      const tarball = await download(entry, packDir);
      const actual = sha512Integrity(fs.readFileSync(tarball));
      if (actual !== entry.integrity) {
        throw new Error(`${label}: tarball integrity mismatch (expected ${entry.integrity}, got ${actual}); nothing was written`);
      }
      const bytes = extractFile(tarball, entry.file, extractDir);
      const fileActual = sha512Integrity(bytes);
      if (fileActual !== entry.file_integrity) {
        throw new Error(`${label}: ${entry.file} does not match the lock (expected ${entry.file_integrity}, got ${fileActual}); nothing was written`);
      }
      verified.push({ entry, bytes });
    }
    for (const { entry, bytes } of verified) {
      writeAtomically(targetPath(outDir, entry), bytes);
      log(`wrote ${entry.asset} from ${entry.name}@${entry.version}`);
    }
    return verified.map(({ entry }) => entry.asset);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

async function main(argv) {
  if (argv.length !== 1 || argv[0].startsWith('-')) {
    process.stderr.write('usage: node fetch_vendor.mjs <output directory>\n');
    return 2;
  }
  try {
    await fetchVendor({
      entries: readLock(),
      outDir: path.resolve(argv[0]),
      log: (line) => process.stdout.write(`fetch_vendor: ${line}\n`),
    });
    return 0;
  } catch (error) {
    process.stderr.write(`fetch_vendor: error: ${error.message}\n`);
    return 1;
  }
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = await main(process.argv.slice(2));
}
