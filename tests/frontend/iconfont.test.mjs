// The icon sets: the sprite scripts against a fake DOM, and the agreement of sprite, stylesheet, glyph
// list and fonts of a set.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as fs from 'node:fs';
import * as zlib from 'node:zlib';
import { FakeDocument, runScript } from './fake_dom.mjs';

const ICON_DIR = new URL('../../build/icon/', import.meta.url);
const SET_1 = new URL('font_1347995_g6wzcyd3hoh/', ICON_DIR);
const SET_2 = new URL('font_1347995_s0nceskvac/', ICON_DIR);
const SVG_NS = 'http://www.w3.org/2000/svg';

const read = (dir, name) => fs.readFileSync(new URL(name, dir));
const glyphList = JSON.parse(read(SET_1, 'iconfont.json'));

function runSprite(dir, options) {
  const document = new FakeDocument(options);
  if (document.body) {
    document.body.appendChild(document.createElement('div'));
  }
  runScript(read(dir, 'iconfont.js').toString('utf8'), { document }, 'iconfont.js');
  return document;
}

function sprites(document) {
  return [...document.documentElement.descendants()].filter((element) => element.tagName === 'svg');
}

// The symbols of the one sprite in the document, as [id, path data].
function symbolsOf(document) {
  const all = sprites(document);
  assert.equal(all.length, 1, 'exactly one sprite');
  const [svg] = all;
  assert.equal(svg.namespaceURI, SVG_NS);
  assert.equal(document.body.firstChild, svg, 'the sprite comes first in the body');
  return svg.children.map((symbol) => {
    assert.equal(symbol.tagName, 'symbol');
    assert.equal(symbol.getAttribute('viewBox'), '0 0 1024 1024');
    assert.equal(symbol.children.length, 1);
    const [path] = symbol.children;
    assert.equal(path.tagName, 'path');
    assert.match(path.getAttribute('d'), /^M[\dMLAQCZ .-]+Z$/);
    return [symbol.id, path.getAttribute('d')];
  });
}

test('each sprite script inserts one svg with one symbol per glyph', async (t) => {
  for (const [name, dir] of [['set 1', SET_1], ['set 2', SET_2]]) {
    await t.test(name, () => {
      const ids = symbolsOf(runSprite(dir)).map(([id]) => id);
      assert.ok(ids.length > 0);
      assert.equal(new Set(ids).size, ids.length, 'symbol ids are unique');
      for (const id of ids) {
        assert.match(id, /^icon-[a-z]+(-[a-z]+)*$/);
      }
    });
  }
  await t.test('the two sets hold different glyphs', () => {
    const first = new Set(symbolsOf(runSprite(SET_1)).map(([id]) => id));
    const second = symbolsOf(runSprite(SET_2)).map(([id]) => id);
    assert.deepEqual(second.filter((id) => first.has(id)), []);
  });
});

test('run from the head, the sprite waits for the body and is inserted once', () => {
  const document = runSprite(SET_1, { readyState: 'loading', withBody: false });
  assert.equal(sprites(document).length, 0);
  document.finishParsing();
  assert.equal(symbolsOf(document).length, glyphList.glyphs.length);
});

test('the glyph list of set 1 agrees with its sprite and stylesheet', () => {
  assert.equal(glyphList.font_family, 'iconfont');
  assert.equal(glyphList.css_prefix_text, 'icon-');
  for (const glyph of glyphList.glyphs) {
    assert.equal(typeof glyph.name, 'string');
    assert.ok(glyph.name.length > 0);
    assert.equal(glyph.unicode_decimal, parseInt(glyph.unicode, 16), glyph.font_class);
    assert.ok(glyph.unicode_decimal >= 0xe000 && glyph.unicode_decimal <= 0xf8ff, `${glyph.font_class} is in the private use area`);
  }
  const symbols = symbolsOf(runSprite(SET_1)).map(([id]) => id);
  assert.deepEqual(symbols, glyphList.glyphs.map((glyph) => `icon-${glyph.font_class}`));

  const css = read(SET_1, 'iconfont.css').toString('utf8');
  const classes = [...css.matchAll(/\.icon-([a-z-]+):before \{\s*content: "\\([0-9a-f]+)";\s*\}/g)]
    .map((match) => [match[1], match[2]]);
  assert.deepEqual(classes, glyphList.glyphs.map((glyph) => [glyph.font_class, glyph.unicode]));
  assert.match(css, /@font-face \{\s*font-family: "iconfont";/);
  const sources = [...css.matchAll(/url\("([^"]+)"\) format\("([^"]+)"\)/g)].map((match) => [match[1], match[2]]);
  assert.deepEqual(sources, [['iconfont.woff2', 'woff2'], ['iconfont.woff', 'woff'], ['iconfont.ttf', 'truetype']]);
  for (const [file] of sources) {
    assert.ok(fs.existsSync(new URL(file, SET_1)), `${file} exists`);
  }
});

// --- fonts: enough of the sfnt and WOFF formats to read the glyph count and the character map

function sfntTables(bytes) {
  const count = bytes.readUInt16BE(4);
  const tables = new Map();
  for (let i = 0; i < count; i++) {
    const at = 12 + i * 16;
    const offset = bytes.readUInt32BE(at + 8);
    tables.set(bytes.toString('latin1', at, at + 4), bytes.subarray(offset, offset + bytes.readUInt32BE(at + 12)));
  }
  return tables;
}

function woffTables(bytes) {
  const count = bytes.readUInt16BE(12);
  const tables = new Map();
  for (let i = 0; i < count; i++) {
    const at = 44 + i * 20;
    const offset = bytes.readUInt32BE(at + 4);
    const stored = bytes.subarray(offset, offset + bytes.readUInt32BE(at + 8));
    const length = bytes.readUInt32BE(at + 12);
    tables.set(bytes.toString('latin1', at, at + 4), stored.length < length ? zlib.inflateSync(stored) : stored);
  }
  return tables;
}

// The code points of the Windows Unicode BMP subtable (format 4) that map to a glyph.
function mappedCodePoints(cmap) {
  const count = cmap.readUInt16BE(2);
  for (let i = 0; i < count; i++) {
    const at = 4 + i * 8;
    if (cmap.readUInt16BE(at) !== 3 || cmap.readUInt16BE(at + 2) !== 1) {
      continue;
    }
    const table = cmap.subarray(cmap.readUInt32BE(at + 4));
    assert.equal(table.readUInt16BE(0), 4);
    const segments = table.readUInt16BE(6) / 2;
    const ends = 14;
    const starts = ends + segments * 2 + 2;
    const codes = [];
    for (let s = 0; s < segments; s++) {
      const start = table.readUInt16BE(starts + s * 2);
      const end = table.readUInt16BE(ends + s * 2);
      for (let code = start; code <= end && code !== 0xffff; code++) {
        codes.push(code);
      }
    }
    return codes;
  }
  assert.fail('no Windows Unicode BMP subtable');
}

function checkTables(label, tables, codePoints) {
  assert.equal(tables.get('maxp').readUInt16BE(4), codePoints.length + 1, `${label}: glyphs besides .notdef`);
  assert.deepEqual(mappedCodePoints(tables.get('cmap')), codePoints, `${label}: character map`);
  for (const tag of ['head', 'hhea', 'hmtx', 'glyf', 'loca', 'name', 'OS/2', 'post']) {
    assert.ok(tables.has(tag), `${label}: has ${tag}`);
  }
}

test('the fonts hold the glyphs of their set under their code points', async (t) => {
  const set1Codes = glyphList.glyphs.map((glyph) => glyph.unicode_decimal);
  const set2Count = symbolsOf(runSprite(SET_2)).length;

  await t.test('set 1 TrueType', () => {
    const bytes = read(SET_1, 'iconfont.ttf');
    assert.equal(bytes.readUInt32BE(0), 0x00010000);
    checkTables('iconfont.ttf', sfntTables(bytes), set1Codes);
  });
  for (const [dir, codes] of [[SET_1, set1Codes], [SET_2, null]]) {
    const label = dir === SET_1 ? 'set 1' : 'set 2';
    await t.test(`${label} WOFF`, () => {
      const bytes = read(dir, 'iconfont.woff');
      assert.equal(bytes.toString('latin1', 0, 4), 'wOFF');
      assert.equal(bytes.readUInt32BE(4), 0x00010000, 'TrueType outlines');
      assert.equal(bytes.readUInt32BE(8), bytes.length, 'length field matches the file');
      const tables = woffTables(bytes);
      if (codes) {
        checkTables('iconfont.woff', tables, codes);
      } else {
        assert.equal(tables.get('maxp').readUInt16BE(4), set2Count + 1);
        assert.equal(mappedCodePoints(tables.get('cmap')).length, set2Count);
      }
    });
    await t.test(`${label} WOFF2`, () => {
      const bytes = read(dir, 'iconfont.woff2');
      assert.equal(bytes.toString('latin1', 0, 4), 'wOF2');
      assert.equal(bytes.readUInt32BE(4), 0x00010000, 'TrueType outlines');
      assert.equal(bytes.readUInt32BE(8), bytes.length, 'length field matches the file');
    });
  }
});

test('the demo page shows every glyph of set 1 three ways', () => {
  const page = read(SET_1, 'demo_index.html').toString('utf8');
  assert.ok(page.startsWith('<!DOCTYPE html>'));
  for (const glyph of glyphList.glyphs) {
    assert.ok(page.includes(`&#x${glyph.unicode};</span>`), `${glyph.font_class} by code point`);
    assert.ok(page.includes(`class="icon iconfont icon-${glyph.font_class}"`), `${glyph.font_class} by class`);
    assert.ok(page.includes(`<use xlink:href="#icon-${glyph.font_class}">`), `${glyph.font_class} as a symbol`);
  }
  for (const asset of ['demo.css', 'iconfont.css', 'iconfont.js']) {
    assert.ok(page.includes(`"${asset}"`), `loads ${asset}`);
  }
});
