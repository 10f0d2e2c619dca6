#pragma once
// The script bridge's wire format: how a page's command call travels to the
// native side and how its answer comes back, on both transports. The page
// side is trellis/js/bridge.js; every backend reads calls through the
// functions here, so a call is read the same way whichever way it came.
//
// Request transport (preferred by the page):
//   POST trellis-ipc://localhost/<command, percent-encoded>
//   Trellis-Invoke-Key: <the per-run key>
//   Trellis-Callback: <u32>        Trellis-Error: <u32>
//   Content-Type: application/json (body: the arguments as JSON text)
//              or application/octet-stream (body: raw bytes)
//   Origin: <the calling frame's origin>, set by the engine; the caller
// Answer: status 200, the reply's JSON text as the body, and
//   Trellis-Response: ok | error
//   Access-Control-Allow-Origin: <the request's Origin>
//   Access-Control-Expose-Headers: Trellis-Response
// A call that cannot be read (no key, no or malformed ids, a JSON body that
// does not parse, no Origin or one that is no origin's URL) is answered 400
// with a JSON string naming what is wrong and "error" in Trellis-Response,
// and never reaches the command handling.
//
// Posted-message transport (when the request cannot be made):
//   window.webkit.messageHandlers.trellis.postMessage(text) where text is
//   {"cmd":"...","callback":u32,"error":u32,"key":"...","payload":<JSON>}
// (a byte argument travels as "payload":[<byte values 0-255>],"raw":true;
// an absent payload is the empty object)
// The message is answered by a reply to the message: the JSON text
//   {"ok":true|false,"payload":<the reply's JSON>}
// after which the page runs the function registered under "callback" (ok)
// or "error" with the payload. The caller's address is the URL of the frame
// that posted the message, as the backend tells it (never the top page's
// for a message from a frame inside it).
//
// On both transports a call is at most kMaxCallBytes long (the request's
// body, the posted message's text) and its arguments nest at most 512
// arrays and objects deep (the message's own object is not counted); a
// longer call is refused before its body is copied or parsed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trellis/backend/backend.h"
#include "trellis/base/result.h"

namespace trellis::app {

inline constexpr std::string_view kBridgeScheme = "trellis-ipc";
inline constexpr std::string_view kBridgeMessageHandler = "trellis";
inline constexpr std::string_view kInvokeKeyHeader = "Trellis-Invoke-Key";
inline constexpr std::string_view kCallbackHeader = "Trellis-Callback";
inline constexpr std::string_view kErrorHeader = "Trellis-Error";
inline constexpr std::string_view kResponseHeader = "Trellis-Response";
// Where the bridge script takes the per-run key from: the core replaces this
// placeholder with the key as a JSON string before the script is injected.
inline constexpr std::string_view kInvokeKeyPlaceholder = "__TRELLIS_INVOKE_KEY__";

// The largest call, in bytes: 1 GiB and 1 MiB. The largest picture that
// image|new takes, 64 megapixels of RGBA, is 256 MiB of bytes and at most
// 1 GiB as JSON numbers ("255,"); the mebibyte is room for the rest.
inline constexpr std::size_t kMaxCallBytes = (std::size_t{1} << 30) + (std::size_t{1} << 20);

// Why a call could not be read; the text is the page's error value.
struct BridgeReadError {
  std::string message;
  friend bool operator==(const BridgeReadError&, const BridgeReadError&) = default;
};

// What a backend saw of a request to the bridge's protocol. Header lookups
// are case-insensitive; an absent header is an empty optional.
struct BridgeRequest {
  std::string_view url;  // trellis-ipc://localhost/<command>
  std::string_view method;
  struct Header {
    std::string_view name;
    std::string_view value;
  };
  std::span<const Header> headers;
  // Owned: a byte body becomes the call's argument without another copy.
  std::vector<std::uint8_t> body;
};

// Reads a request-transport call. The labels are those of the web view that
// made the request, which the backend knows. The caller is the Origin
// header, as the engine set it for the requesting frame: its scheme, host
// and port with the path "/". A request without one, or with one that is
// not the URL of an origin ("null" included), cannot be read.
Result<backend::PageCallMessage, BridgeReadError> read_bridge_request(BridgeRequest request,
                                                                      std::string_view window_label,
                                                                      std::string_view webview_label);

// Reads a posted message's text; `page_url` is the URL of the posting frame.
Result<backend::PageCallMessage, BridgeReadError> read_bridge_message(std::string_view message_text,
                                                                      std::string_view page_url,
                                                                      std::string_view window_label,
                                                                      std::string_view webview_label);

// The refusal of a call longer than kMaxCallBytes, for a backend that can
// tell before it has the whole call. The text alone is inline for the
// web-process extension, which links nothing of the core.
inline std::string call_too_large_text() {
  return "the call is larger than " + std::to_string(kMaxCallBytes) + " bytes, the most a call may carry";
}
BridgeReadError call_too_large_error();

// The reply text for a posted message: {"ok":...,"payload":...}.
std::string bridge_message_reply(const backend::CommandReply& reply);

// The bridge script with the key put in place of kInvokeKeyPlaceholder.
std::string bridge_script_with_key(std::string_view invoke_key);

}  // namespace trellis::app
