// The shell plug-in's page script: a click on a link that opens in a new
// browsing context (target "_blank") with an http, https, mailto or tel
// address opens the address with the system's own program, through
// "plugin:shell|open", instead of a new web view. Other links, and clicks
// whose default a page handler has already prevented, are left alone. The
// listener is on the window, so the page's own handlers run first.
(function () {
  "use strict";
  var internals = window.__TRELLIS_INTERNALS__;
  if (!internals) return;
  var SCHEMES = ["http:", "https:", "mailto:", "tel:"];

  function linkOf(node) {
    while (node && node.nodeName !== "A" && node.nodeName !== "AREA") node = node.parentElement;
    return node || null;
  }

  window.addEventListener("click", function (event) {
    if (event.defaultPrevented) return;
    var link = linkOf(event.target);
    if (!link || typeof link.href !== "string" || String(link.target).toLowerCase() !== "_blank") return;
    var protocol;
    try {
      protocol = new URL(link.href).protocol;
    } catch (error) {
      return;
    }
    if (SCHEMES.indexOf(protocol) < 0) return;
    event.preventDefault();
    internals.invoke("plugin:shell|open", { path: link.href });
  });
})();
