/* @@NOTE@@ */
(function (document) {
  'use strict';

  var SVG_NS = 'http://www.w3.org/2000/svg';
  // [symbol id, path data on a 1024 x 1024 canvas, filled with the even-odd rule]
  var SYMBOLS = @@SYMBOLS@@;

  function buildSprite() {
    var svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('aria-hidden', 'true');
    svg.setAttribute('style', 'position: absolute; width: 0; height: 0; overflow: hidden');
    for (var i = 0; i < SYMBOLS.length; i++) {
      var symbol = document.createElementNS(SVG_NS, 'symbol');
      symbol.setAttribute('id', SYMBOLS[i][0]);
      symbol.setAttribute('viewBox', '0 0 1024 1024');
      var path = document.createElementNS(SVG_NS, 'path');
      path.setAttribute('d', SYMBOLS[i][1]);
      path.setAttribute('fill-rule', 'evenodd');
      symbol.appendChild(path);
      svg.appendChild(symbol);
    }
    return svg;
  }

  function insertSprite() {
    var body = document.body;
    body.insertBefore(buildSprite(), body.firstChild);
  }

  // The sprite goes first in <body>; when the script runs from <head> there is no body yet.
  if (document.body) {
    insertSprite();
  } else {
    document.addEventListener('DOMContentLoaded', insertSprite, false);
  }
})(document);
