// The global API object, window.__TRELLIS__, for the pages of applications
// that enable it (the core puts this script only into those pages, after the
// bridge). Its `core` member is the bridge's invoke and transformCallback;
// the plug-ins' global API scripts add their own read-only members beside it.
(function () {
  "use strict";
  var internals = window.__TRELLIS_INTERNALS__;
  if (!internals || Object.prototype.hasOwnProperty.call(window, "__TRELLIS__")) return;
  var api = {};
  Object.defineProperty(api, "core", {
    value: Object.freeze({ invoke: internals.invoke, transformCallback: internals.transformCallback }),
    enumerable: true
  });
  Object.defineProperty(window, "__TRELLIS__", { value: api, enumerable: true });
})();
