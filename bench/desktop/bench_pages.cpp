/*
 * Builds each benchmark page as one HTML string: page() puts an optional head and a side's script
 * after kCommonScript. Each side's script wraps window.fill and window.fillBytes and sets
 * window.call and window.report. The client side calls through __TRELLIS_INTERNALS__.invoke, while
 * the bare side builds the bridge's envelope or request by hand.
 */
#include "bench/desktop/bench_pages.h"

namespace quillmoor::desktop_bench {
namespace {

// What both sides share: the argument makers and the batch runner.
constexpr std::string_view kCommonScript = R"(
window.args = {};
window.fill = (size) => { window.args = {data: 'x'.repeat(Math.max(0, size - 11))}; };
window.bytes = null;
window.fillBytes = (count) => {
  const bytes = new Uint8Array(count);
  for (let i = 0; i < count; ++i) bytes[i] = Math.imul(i, 2654435761) >>> 24;
  window.bytes = bytes;
};
window.batch = async (count) => {
  const start = performance.now();
  for (let i = 0; i < count; ++i) {
    try { await window.call(); } catch (error) {}
  }
  window.report(performance.now() - start);
};
addEventListener('load', () => window.report(0));)";

// The side's script must come after the common one, so that it can capture and replace the common
// definitions; batch reads window.call and window.report only when it runs, so it uses the
// replacements.
std::string page(std::string_view head, std::string_view script) {
  std::string text = "<!doctype html><html><head>";
  text.append(head);
  text.append("</head><body><p>bench</p><script>");
  text.append(kCommonScript);
  text.append(script);
  text.append("</script></body></html>");
  return text;
}

// The fill wrapper resets window.call to the version call, so a page moved to from_bytes calls
// goes back to plain calls on its next fill. Each call after listen resets the shared counter and
// resolves when it reaches `count`.
constexpr std::string_view kClientScript = R"(
const internals = window.__TRELLIS_INTERNALS__;
const version = () => internals.invoke('plugin:app|version', window.args);
window.call = version;
window.report = (ms) => internals.invoke('my_custom_command', ms);
const fillBytes = window.fillBytes;
window.fillBytes = (count) => {
  fillBytes(count);
  window.call = () => internals.invoke('plugin:image|from_bytes', window.bytes);
};
const fill = window.fill;
window.fill = (size) => { fill(size); window.call = version; };
window.listen = async (count) => {
  let heard = 0;
  let done = null;
  const handler = () => { if (++heard === count) done(); };
  for (let i = 0; i < count; ++i) {
    await internals.invoke('plugin:event|listen',
                           {event: 'bench', target: {kind: 'Any'}, handler: internals.transformCallback(handler)});
  }
  const payload = 'x'.repeat(100 << 10);
  window.call = () => new Promise((resolve) => {
    heard = 0;
    done = resolve;
    internals.invoke('plugin:event|emit', {event: 'bench', payload});
  });
  window.report(0);
};)";

}  // namespace

// Only the exact path /posted.html gets the policy head; any other path, /load.html included, gets
// the same page with an empty head.
std::string client_page(std::string_view path) {
  if (path == "/posted.html") {
    return page("<meta http-equiv=\"Content-Security-Policy\" content=\"connect-src 'none'\">", kClientScript);
  }
  return page("", kClientScript);
}

std::string bare_page() {
  // Each envelope takes two fresh ids, for callback and error, from one counter.
  return page("", R"(
let ids = 1;
const handler = window.webkit.messageHandlers.bare;
const envelope = (cmd, payload) => '{"cmd":' + JSON.stringify(cmd) + ',"callback":' + (ids++) + ',"error":' +
    (ids++) + ',"key":' + JSON.stringify('bench-key') + ',"payload":' + payload + '}';
window.post = () => handler.postMessage(envelope('plugin:app|version', JSON.stringify(window.args))).then(JSON.parse);
window.request = () => fetch('bare://localhost/call', {method: 'POST', body: JSON.stringify(window.args), headers: {
  'Content-Type': 'application/json', 'Trellis-Invoke-Key': 'bench-key', 'Trellis-Callback': '' + (ids++),
  'Trellis-Error': '' + (ids++)}}).then((response) => response.text()).then(JSON.parse);
const fillBytes = window.fillBytes;
window.fillBytes = (count) => {
  fillBytes(count);
  window.call = () => handler.postMessage(
      envelope('plugin:image|from_bytes', JSON.stringify(Array.from(window.bytes)) + ',"raw":true')).then(JSON.parse);
};
window.call = window.post;
window.report = (ms) => handler.postMessage('report:' + ms);)");
}

}  // namespace quillmoor::desktop_bench
