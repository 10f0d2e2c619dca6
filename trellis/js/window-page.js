// The window plug-in's page script: an element marked with the attribute
// data-trellis-drag-region moves the window. A left-button press on it starts
// dragging; the second press of a double click toggles the maximised state
// instead. The press, not a dblclick event, tells: once a drag has started
// the window manager holds the pointer and the page may never see dblclick.
// Only the marked element itself counts, so controls inside it stay usable.
(function () {
  "use strict";
  var internals = window.__TRELLIS_INTERNALS__;
  if (!internals) return;
  var ATTRIBUTE = "data-trellis-drag-region";

  window.addEventListener("mousedown", function (event) {
    var target = event.target;
    if (event.button !== 0 || !target || typeof target.hasAttribute !== "function") return;
    if (!target.hasAttribute(ATTRIBUTE)) return;
    event.preventDefault();
    internals.invoke(event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging");
  });
})();
