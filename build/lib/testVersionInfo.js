/*
 * Testers pick a build of the web application with a cookie that holds its 24-digit version id; while
 * the cookie is set, the id is shown in a small badge at the bottom-left corner so that screenshots and
 * bug reports say which build they came from. Any other value is ignored.
 */
(function (document) {
  'use strict';

  var COOKIE_NAME = 'quillmoor_test_version';
  var VERSION_PATTERN = /^[0-9a-f]{24}$/;
  var BADGE_ID = 'test-version-info';

  // The value of the first cookie with exactly this name, or null.
  function readCookie(name) {
    var pairs = document.cookie ? document.cookie.split(';') : [];
    for (var i = 0; i < pairs.length; i++) {
      var pair = pairs[i].replace(/^\s+/, '');
      var separator = pair.indexOf('=');
      if (separator > 0 && pair.slice(0, separator) === name) {
        return pair.slice(separator + 1);
      }
    }
    return null;
  }

  function showBadge() {
    var version = readCookie(COOKIE_NAME);
    if (version === null || !VERSION_PATTERN.test(version)) {
      return;
    }
    var badge = document.createElement('div');
    badge.id = BADGE_ID;
    var style = badge.style;
    style.position = 'fixed';
    style.left = '0';
    style.bottom = '0';
    style.zIndex = '2147483647';
    style.padding = '2px 8px';
    style.font = '12px/18px monospace';
    style.color = '#ffffff';
    style.background = 'rgba(31, 35, 41, 0.6)';
    style.borderTopRightRadius = '4px';
    style.pointerEvents = 'none';
    badge.textContent = version;
    document.body.appendChild(badge);
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', showBadge, false);
  } else {
    showBadge();
  }
})(document);
