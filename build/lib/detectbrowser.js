/*
 * Browser check, run when the page has loaded: on a browser the web application does not support, the
 * application's root element is hidden and a notice says why. Needs ua-parser-js (the global UAParser)
 * loaded before it; without the parser nothing is checked.
 *
 * What ua-parser-js 0.7.18 reports, checked against current user agents: Chrome, Chromium-based Edge
 * ("Edg/"), Opera, Samsung Internet, QQ Browser and WeChat all come out with the engine "WebKit" (this
 * parser release predates its "Blink" name), Chromium-based Edge even with the browser name "Chrome";
 * Safari, and every iOS browser, "WebKit"; Firefox "Gecko". Legacy Edge reports "EdgeHTML", Internet
 * Explorer "Trident", old Opera "Presto". "Blink" is accepted as well, so the check keeps its meaning
 * should the parser be upgraded. Mobile Safari is held to the Safari minimum.
 *
 * Written for old engines too (ES3-level syntax), since those are the ones it has to reach.
 */
(function (window, document) {
  'use strict';

  var SUPPORTED_ENGINES = ['WebKit', 'Blink', 'Gecko'];
  var MINIMUM_MAJOR_VERSION = {
    'Chrome': 60,
    'Chrome WebView': 60,
    'Chromium': 60,
    'Safari': 10,
    'Mobile Safari': 10,
    'Firefox': 40
  };
  var MESSAGE_UNSUPPORTED = '您的浏览器暂不支持，请使用 Chrome、Safari 或 Firefox 浏览器';
  var MESSAGE_OUTDATED = '您的浏览器版本过低，请升级后再访问';
  var ROOT_ID = 'root';
  var NOTICE_ID = 'browser-notice';

  function contains(list, value) {
    for (var i = 0; i < list.length; i++) {
      if (list[i] === value) {
        return true;
      }
    }
    return false;
  }

  // The notice to show for this browser, or null when it is supported.
  function noticeFor(result) {
    if (!contains(SUPPORTED_ENGINES, result.engine.name)) {
      return MESSAGE_UNSUPPORTED;
    }
    var minimum = MINIMUM_MAJOR_VERSION[result.browser.name];
    var major = parseInt(result.browser.major, 10);
    if (minimum !== undefined && !isNaN(major) && major < minimum) {
      return MESSAGE_OUTDATED;
    }
    return null;
  }

  function setText(element, text) {
    if ('textContent' in element) {
      element.textContent = text;
    } else {
      element.innerText = text;
    }
  }

  function showNotice(message) {
    var root = document.getElementById(ROOT_ID);
    if (root) {
      root.style.display = 'none';
    }
    var notice = document.getElementById(NOTICE_ID);
    if (!notice) {
      notice = document.createElement('div');
      notice.id = NOTICE_ID;
      notice.style.padding = '120px 24px';
      notice.style.textAlign = 'center';
      notice.style.fontSize = '16px';
      notice.style.lineHeight = '1.6';
      notice.style.color = '#1f2329';
      document.body.appendChild(notice);
    }
    notice.setAttribute('role', 'alert');
    setText(notice, message);
    notice.style.display = 'block';
  }

  function check() {
    if (typeof window.UAParser !== 'function') {
      return;
    }
    var message = noticeFor(new window.UAParser().getResult());
    if (message) {
      showNotice(message);
    }
  }

  if (document.readyState === 'loading') {
    if (document.addEventListener) {
      document.addEventListener('DOMContentLoaded', check, false);
    } else {
      window.attachEvent('onload', check);
    }
  } else {
    check();
  }
})(window, document);
