// The files of build/: which ones are there, and the fields and formats of the data files.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as fs from 'node:fs';
import * as path from 'node:path';
import * as zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const BUILD = fileURLToPath(new URL('../../build/', import.meta.url));
const read = (asset) => fs.readFileSync(path.join(BUILD, ...asset.slice(1).split('/')));
const readJson = (asset) => JSON.parse(read(asset).toString('utf8'));

// Fetched into the build tree by tools/frontend/fetch_vendor.mjs, never kept in build/.
const VENDOR_ASSETS = ['/lib/ua-parser.min.js', '/mockServiceWorker.js', '/lib/eventsource-polyfill.js'];
// Drawn by the icon tool from the logo source.
const LOGO_ASSETS = ['/favicon.ico', '/lib/icon.png'];
const FRONT_END_ASSETS = [
  '/baidu_verify_Hp3vXa9cLo.html', '/baidu_verify_Qm7tRw2Lxe.html', '/baidu_verify_Zu4eWq8nMb.html',
  '/baidu_verify_code-Ne6gUb2sDk.html', '/baidu_verify_code-Ty5hJo1rVc.html',
  '/icon/font_1347995_g6wzcyd3hoh/demo.css', '/icon/font_1347995_g6wzcyd3hoh/demo_index.html',
  '/icon/font_1347995_g6wzcyd3hoh/iconfont.css', '/icon/font_1347995_g6wzcyd3hoh/iconfont.js',
  '/icon/font_1347995_g6wzcyd3hoh/iconfont.json', '/icon/font_1347995_g6wzcyd3hoh/iconfont.ttf',
  '/icon/font_1347995_g6wzcyd3hoh/iconfont.woff', '/icon/font_1347995_g6wzcyd3hoh/iconfont.woff2',
  '/icon/font_1347995_s0nceskvac/iconfont.js', '/icon/font_1347995_s0nceskvac/iconfont.woff',
  '/icon/font_1347995_s0nceskvac/iconfont.woff2',
  '/images/img_0.png', '/images/img_1.png',
  '/lib/detectbrowser.js', '/lib/testVersionInfo.js',
  '/m/PhoqKtXaZn.txt', '/m/share_wexin_mini_program_icon.png',
  '/manifest.json', '/newbieSuccess.json', '/paymentSuccess.json', '/weboffice.html',
];

function filesUnder(dir, prefix = '') {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => entry.isDirectory()
    ? filesUnder(path.join(dir, entry.name), `${prefix}/${entry.name}`)
    : [`${prefix}/${entry.name}`]);
}

test('build/ holds the front-end files and nothing else, since every file in it is served', () => {
  const present = filesUnder(BUILD);
  const allowed = new Set([...FRONT_END_ASSETS, ...LOGO_ASSETS]);
  assert.deepEqual(present.filter((asset) => !allowed.has(asset)), [], 'unexpected files');
  assert.deepEqual(FRONT_END_ASSETS.filter((asset) => !present.includes(asset)), [], 'missing files');
  assert.deepEqual(VENDOR_ASSETS.filter((asset) => present.includes(asset)), [], 'outside scripts must not be kept');
});

test('the verification files hold exactly their code', async (t) => {
  const files = [
    ['/baidu_verify_Hp3vXa9cLo.html', /^Hp3vXa9cLo$/],
    ['/baidu_verify_Qm7tRw2Lxe.html', /^Qm7tRw2Lxe$/],
    ['/baidu_verify_Zu4eWq8nMb.html', /^Zu4eWq8nMb$/],
    ['/baidu_verify_code-Ne6gUb2sDk.html', /^[0-9a-f]{32}$/],
    ['/baidu_verify_code-Ty5hJo1rVc.html', /^[0-9a-f]{32}$/],
    ['/m/PhoqKtXaZn.txt', /^[0-9a-f]{32}$/],
  ];
  for (const [asset, body] of files) {
    await t.test(asset, () => assert.match(read(asset).toString('latin1'), body));
  }
});

test('the pages that are served by their content begin with a document type line', () => {
  for (const asset of ['/weboffice.html', '/icon/font_1347995_g6wzcyd3hoh/demo_index.html']) {
    assert.ok(read(asset).toString('utf8').startsWith('<!DOCTYPE html>'), asset);
  }
});

test('the web-app manifest', () => {
  const manifest = readJson('/manifest.json');
  assert.equal(manifest.short_name, 'Quillmoor');
  assert.match(manifest.name, /^Quillmoor - .+/);
  assert.deepEqual(manifest.icons, [{ src: 'favicon.ico', sizes: '64x64 32x32 24x24 16x16', type: 'image/x-icon' }]);
  assert.equal(manifest.start_url, '.');
  assert.equal(manifest.display, 'standalone');
  assert.equal(manifest.theme_color, '#000000');
  assert.equal(manifest.background_color, '#ffffff');
});

// Every keyframe time found anywhere below `node`.
function keyframeTimes(node, times = []) {
  if (Array.isArray(node)) {
    node.forEach((item) => keyframeTimes(item, times));
  } else if (node && typeof node === 'object') {
    if (node.a === 1 && Array.isArray(node.k)) {
      node.k.forEach((key) => times.push(key.t));
    }
    Object.values(node).forEach((value) => keyframeTimes(value, times));
  }
  return times;
}

test('the Lottie animations', async (t) => {
  const animations = [
    ['/newbieSuccess.json', { w: 36, h: 28, fr: 30, ip: 0, op: 22 }],
    ['/paymentSuccess.json', { w: 2000, h: 1100, fr: 30, ip: 1, op: 33 }],
  ];
  for (const [asset, expected] of animations) {
    await t.test(asset, () => {
      const animation = readJson(asset);
      assert.equal(animation.v, '5.6.10');
      for (const [field, value] of Object.entries(expected)) {
        assert.equal(animation[field], value, field);
      }
      assert.ok(animation.layers.length > 0);
      const indices = new Set();
      for (const layer of animation.layers) {
        assert.equal(layer.ty, 4, `${layer.nm} is a shape layer`);
        assert.ok(!indices.has(layer.ind), `${layer.nm} has its own index`);
        indices.add(layer.ind);
        assert.ok(layer.ks && layer.ks.p && layer.ks.s && layer.ks.o, `${layer.nm} has a transform`);
        assert.ok(layer.shapes.some((shape) => shape.ty === 'gr' && shape.it.at(-1).ty === 'tr'), `${layer.nm} has a shape group`);
        assert.ok(layer.ip >= animation.ip && layer.op <= animation.op, `${layer.nm} lies in the animation`);
      }
      const times = keyframeTimes(animation.layers);
      assert.ok(times.length > 0, 'animated');
      assert.deepEqual(times.filter((time) => time < animation.ip || time > animation.op), [], 'keyframes in range');
    });
  }
});

// CRC-32 as PNG uses it (ISO 3309; reflected polynomial 0xedb88320).
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) {
    c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) {
    c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  }
  return (c ^ 0xffffffff) >>> 0;
}

// Reads a PNG's chunks, checking each CRC, and inflates its image data.
function decodePng(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const chunks = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    assert.equal(crc32(bytes.subarray(at + 4, at + 8 + length)), bytes.readUInt32BE(at + 8 + length), `${type} CRC`);
    chunks.push({ type, data });
    at += 12 + length;
  }
  const header = chunks[0].data;
  return {
    types: chunks.map((chunk) => chunk.type),
    width: header.readUInt32BE(0),
    height: header.readUInt32BE(4),
    bitDepth: header[8],
    colourType: header[9],
    pixels: zlib.inflateSync(Buffer.concat(chunks.filter((chunk) => chunk.type === 'IDAT').map((chunk) => chunk.data))),
  };
}

test('the PNG pictures have their sizes and colour types, and whole image data', async (t) => {
  const pictures = [
    ['/images/img_0.png', 2732, 2048, 3],
    ['/images/img_1.png', 298, 362, 6],
    ['/m/share_wexin_mini_program_icon.png', 500, 400, 3],
  ];
  for (const [asset, width, height, colourType] of pictures) {
    await t.test(asset, () => {
      const png = decodePng(read(asset));
      assert.deepEqual([png.width, png.height, png.bitDepth, png.colourType], [width, height, 8, colourType]);
      assert.equal(png.types[0], 'IHDR');
      assert.equal(png.types.at(-1), 'IEND');
      assert.equal(png.types.includes('PLTE'), colourType === 3);
      const bytesPerPixel = colourType === 6 ? 4 : 1;
      assert.equal(png.pixels.length, height * (1 + width * bytesPerPixel));
    });
  }
});
