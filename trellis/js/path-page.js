// The path plug-in's page script: the platform's path separator and the
// delimiter of path lists, for the path module to read.
(function () {
  "use strict";
  var internals = window.__TRELLIS_INTERNALS__;
  if (!internals || !internals.plugins || Object.prototype.hasOwnProperty.call(internals.plugins, "path")) return;
  Object.defineProperty(internals.plugins, "path", {
    value: Object.freeze({ sep: "/", delimiter: ":" }),
    enumerable: true
  });
})();
