/*
 * Reads a page's command call from either bridge transport into one PageCallMessage, and writes
 * the posted-message reply and the bridge script with its key. A request is checked in a fixed
 * order: address, method, command, key header, both id headers, body size, body, then Origin. A
 * posted message is scanned as one JSON object whose members are then read by name. The first
 * failed check ends the read with a BridgeReadError. JSON is validated by a bounded scan, and the
 * JSON library runs only to word the fault of text that failed it.
 */
#include "trellis/app/bridge_protocol.h"

#include <charconv>
#include <cstddef>
#include <map>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "trellis/app/json_scan.h"
#include "trellis/base/ascii.h"
#include "trellis/base/panic.h"
#include "trellis/base/percent_decode.h"
#include "trellis/base/utf8.h"
#include "trellis/js/page_scripts.h"
#include "trellis/url/url.h"

namespace trellis::app {
namespace {

using Json = nlohmann::json;
using backend::PageCallMessage;
using ReadResult = Result<PageCallMessage, BridgeReadError>;

// Deeper arguments are refused: everything downstream that walks a JSON value
// recursively (writing it back out, converting it) stays far from the
// stack's end however the page nests its values.
constexpr std::size_t kMaxJsonDepth = 512;

// Scheme, host and the slash before the command; the assertion ties the prefix to kBridgeScheme.
constexpr std::string_view kBridgeUrlPrefix = "trellis-ipc://localhost/";
static_assert(kBridgeUrlPrefix.starts_with(kBridgeScheme));

Err<BridgeReadError> read_error(std::string message) { return Err(BridgeReadError{std::move(message)}); }

// Only spaces and tabs are stripped, from both ends: " application/octet-stream\t" becomes
// "application/octet-stream".
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The first header whose name matches, ignoring case, wins; a later duplicate is never seen.
std::optional<std::string_view> find_header(std::span<const BridgeRequest::Header> headers, std::string_view name) {
  for (const auto& header : headers) {
    if (ascii_equal_ignoring_case(header.name, name)) return header.value;
  }
  return std::nullopt;
}

// An id is an unsigned 32-bit number in decimal digits, nothing else.
std::optional<std::uint32_t> parse_id(std::string_view text) {
  // The digit loop and the end check together admit plain decimal digits only. Leading zeros pass,
  // so "007" reads as 7.
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value above the u32 range gives an error from from_chars: "4294967295" is the largest id and
  // "4294967296" is refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Result<std::uint32_t, BridgeReadError> read_id_header(std::span<const BridgeRequest::Header> headers,
                                                       std::string_view name) {
  // An absent header and a present but malformed one give different texts; "Trellis-Callback: -1"
  // gets the malformed one.
  const auto value = find_header(headers, name);
  if (!value) return read_error("missing " + std::string(name) + " header");
  const auto id = parse_id(*value);
  if (!id) return read_error("malformed " + std::string(name) + " header: must be an unsigned 32-bit decimal number");
  return *id;
}

// What the JSON library says is wrong with text that does not parse. Only a
// call that is refused comes here: a sound one is read by one scan alone.
class JsonFaultFinder : public nlohmann::json_sax<Json> {
 public:
  // Value events are accepted and dropped; only parse_error records anything.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    // The library's text starts with its own tag, "[json.exception.<kind>] ".
    std::string_view text = error.what();
    // The tag is stripped only when the text starts with '[' and contains "] "; otherwise the
    // library's text is kept whole.
    if (const auto tag_end = text.find("] "); !text.empty() && text.front() == '[' && tag_end != text.npos) {
      text.remove_prefix(tag_end + 2);
    }
    error_ = std::string(text);
    // Returning false stops the parse at the first error, so that error's text is the one kept.
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  std::string error_;
};

Err<BridgeReadError> json_fault(JsonScanFault fault, std::string_view text, std::string_view subject_and_verb) {
  // A depth fault is worded without the library, since the text may otherwise be well-formed; any
  // other fault is worded from the library's report on the same text.
  if (fault == JsonScanFault::kTooDeep) {
    return read_error(std::string(subject_and_verb) + " nested deeper than " + std::to_string(kMaxJsonDepth) +
                      " levels");
  }
  JsonFaultFinder finder;
  // The library's walk is iterative: no depth of nesting is a danger to it.
  (void)Json::sax_parse(text.begin(), text.end(), &finder);
  return read_error(std::string(subject_and_verb) + " not valid JSON: " + finder.error());
}

bool is_byte_body(std::optional<std::string_view> content_type) {
  if (!content_type) return false;
  // Only the media type before any ';' counts, trimmed and compared ignoring case:
  // "Application/Octet-Stream; x=y" is a byte body. No header means a JSON body.
  std::string_view media_type = content_type->substr(0, content_type->find(';'));
  return ascii_equal_ignoring_case(trim_blanks(media_type), "application/octet-stream");
}

// The members of the message by name, the last of a name as the JSON
// library keeps it.
class MessageMembers {
 public:
  explicit MessageMembers(const std::vector<JsonMember>& members) {
    for (const JsonMember& member : members) {
      // Keys are decoded so lookups use plain names. insert_or_assign lets a later duplicate win:
      // {"cmd":"a","cmd":"b"} reads cmd as b. The values are string views, so what they view must
      // outlive this object.
      values_.insert_or_assign(decoded_json_string(member.key), member.value);
    }
  }

  std::optional<std::string_view> find(std::string_view name) const {
    const auto found = values_.find(name);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::map<std::string, std::string_view, std::less<>> values_;
};

Result<std::uint32_t, BridgeReadError> read_id_member(const MessageMembers& message, const char* name) {
  const auto member = message.find(name);
  if (!member) return read_error(std::string("missing \"") + name + "\" in the message");
  // Scanned already: digits alone make an unsigned integer.
  const auto id = parse_id(*member);
  // A quoted number, a fraction or a sign fails the digit check: "5" in quotes, 5.0 and -1 are all
  // refused.
  if (!id) return read_error(std::string("\"") + name + "\" must be an unsigned 32-bit integer");
  return *id;
}

Result<std::string, BridgeReadError> read_text_member(const MessageMembers& message, const char* name) {
  const auto member = message.find(name);
  if (!member) return read_error(std::string("missing \"") + name + "\" in the message");
  // A member starting with a quote is taken as a whole JSON string. Its two quotes are cut off and
  // the text between them is decoded.
  if (!member->starts_with('"')) return read_error(std::string("\"") + name + "\" must be a text");
  return decoded_json_string(member->substr(1, member->size() - 2));
}

// The caller of a request: its Origin header, read as a URL of the origin's
// scheme, host and port, with the path "/". An opaque origin ("null") names
// no page that a grant could admit.
Result<std::string, BridgeReadError> request_caller_url(std::optional<std::string_view> origin_header) {
  if (!origin_header) return read_error("missing Origin header");
  auto parsed = url::parse_url(*origin_header);
  // A value that does not parse, or one with no host (as "null"), is refused.
  if (!parsed || !parsed.value().has_host()) {
    return read_error("the Origin header is not the URL of an origin: " + debug_form(*origin_header));
  }
  const url::Url& origin = parsed.value();
  std::string caller(origin.scheme());
  caller += "://";
  caller += origin.host();
  caller += '/';
  return caller;
}

}  // namespace

ReadResult read_bridge_request(BridgeRequest request, std::string_view window_label,
                               std::string_view webview_label) {
  // Address and method are checked before anything else, so a stray request reports just that
  // fault.
  if (!request.url.starts_with(kBridgeUrlPrefix)) return read_error("not an address of the bridge: " + debug_form(request.url));
  if (request.method != "POST") return read_error("a bridge call is a POST request, not " + debug_form(request.method));

  std::string_view encoded = request.url.substr(kBridgeUrlPrefix.size());
  // A query or fragment is dropped before decoding: "a%7Cb?x" names the command "a|b".
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  PageCallMessage call;
  call.command = percent_decode(encoded);
  // Percent-decoding can yield any bytes, so UTF-8 is checked after it.
  if (!utf8::is_valid(call.command)) return read_error("the command is not valid UTF-8");

  const auto key = find_header(request.headers, kInvokeKeyHeader);
  if (!key) return read_error("missing " + std::string(kInvokeKeyHeader) + " header");
  // The key is carried as sent; nothing here compares it with the per-run key.
  call.invoke_key = std::string(*key);
  auto callback = read_id_header(request.headers, kCallbackHeader);
  if (!callback) return Err(std::move(callback).error());
  call.callback_id = callback.value();
  auto error = read_id_header(request.headers, kErrorHeader);
  if (!error) return Err(std::move(error).error());
  call.error_id = error.value();

  // The size limit is checked before the body is moved or scanned.
  if (request.body.size() > kMaxCallBytes) return Err(call_too_large_error());
  if (is_byte_body(find_header(request.headers, "Content-Type"))) {
    // A byte body is moved into the call unscanned.
    call.arguments = PageCallMessage::Raw{std::move(request.body)};
  } else {
    const std::string_view text(reinterpret_cast<const char*>(request.body.data()), request.body.size());
    // One scan both validates the JSON and caps its nesting; the text is copied only after it
    // passes.
    if (auto fault = scan_json(text, kMaxJsonDepth); fault != JsonScanFault::kNone) {
      return json_fault(fault, text, "the arguments are");
    }
    call.arguments = PageCallMessage::Json{std::string(text)};
  }

  call.window_label = std::string(window_label);
  call.webview_label = std::string(webview_label);
  // The Origin is checked last, so a request with a bad body and no Origin reports the body.
  auto caller = request_caller_url(find_header(request.headers, "Origin"));
  if (!caller) return Err(std::move(caller).error());
  call.caller_url = std::move(caller).value();
  call.transport = backend::Transport::kRequest;
  return call;
}

ReadResult read_bridge_message(std::string_view message_text, std::string_view page_url,
                               std::string_view window_label, std::string_view webview_label) {
  // The whole message text is limited, not just its payload.
  if (message_text.size() > kMaxCallBytes) return Err(call_too_large_error());
  // The arguments are measured as on the request transport: the message's
  // own object is not a level of them.
  const JsonObjectScan scan = scan_json_object(message_text, kMaxJsonDepth);
  // Depth is counted from inside the message object. Only over-deep nesting under "payload" is
  // blamed on the arguments; under any other member it is blamed on the message.
  if (scan.fault == JsonScanFault::kTooDeep && scan.deep_key == "payload") {
    return json_fault(scan.fault, message_text, "the arguments are");
  }
  if (scan.fault != JsonScanFault::kNone) return json_fault(scan.fault, message_text, "the message is");
  // Well-formed JSON that is not an object, such as an array, is refused here.
  if (!scan.is_object) return read_error("the message is not a JSON object");
  const MessageMembers message(scan.members);

  PageCallMessage call;
  auto command = read_text_member(message, "cmd");
  if (!command) return Err(std::move(command).error());
  call.command = std::move(command).value();
  auto key = read_text_member(message, "key");
  if (!key) return Err(std::move(key).error());
  call.invoke_key = std::move(key).value();
  auto callback = read_id_member(message, "callback");
  if (!callback) return Err(std::move(callback).error());
  call.callback_id = callback.value();
  auto error = read_id_member(message, "error");
  if (!error) return Err(std::move(error).error());
  call.error_id = error.value();

  const auto raw = message.find("raw");
  // "raw" must be the bare literal true or false; a quoted "true" or a 1 is refused.
  if (raw && *raw != "true" && *raw != "false") return read_error("\"raw\" must be true or false");
  const auto payload = message.find("payload");
  // The optional is compared with "true", so an absent raw acts like false.
  if (raw == "true") {
    if (!payload) return read_error("missing \"payload\" in the message");
    // A payload that is not an array of values from 0 to 255 fails with the text below.
    auto bytes = read_json_bytes(*payload);
    if (!bytes) return read_error("\"payload\" must be an array of byte values (0 to 255) when \"raw\" is true");
    call.arguments = PageCallMessage::Raw{std::move(*bytes)};
  } else if (payload) {
    // Handed on as the page wrote it: read once, never written out again.
    call.arguments = PageCallMessage::Json{std::string(*payload)};
  }

  call.window_label = std::string(window_label);
  call.webview_label = std::string(webview_label);
  // The caller here is the posting frame's URL as the backend passed it, not an Origin header.
  call.caller_url = std::string(page_url);
  call.transport = backend::Transport::kPostedMessage;
  return call;
}

BridgeReadError call_too_large_error() {
  // Built from call_too_large_text, so both transports and the web-process extension report the
  // same limit.
  return BridgeReadError{call_too_large_text()};
}

std::string bridge_message_reply(const backend::CommandReply& reply) {
  // An empty reply would make the whole answer unreadable for the page.
  const std::string_view payload = reply.json.empty() ? std::string_view("null") : std::string_view(reply.json);
  // The payload is inserted verbatim, without checking: an ok reply whose JSON is [1] gives
  // {"ok":true,"payload":[1]}.
  std::string text = reply.ok ? R"({"ok":true,"payload":)" : R"({"ok":false,"payload":)";
  text.append(payload);
  text.push_back('}');
  return text;
}

std::string bridge_script_with_key(std::string_view invoke_key) {
  const std::string_view script = js::kBridgeScript;
  const std::size_t at = script.find(kInvokeKeyPlaceholder);
  // Without the placeholder the key cannot be put in, so this panics rather than return the script
  // unchanged.
  if (at == script.npos) panic("the bridge script has no place for the invoke key");
  // Escaped to ASCII: the literal is then valid in every engine's grammar,
  // whatever bytes the key holds.
  const std::string literal = Json(std::string(invoke_key)).dump(-1, ' ', true, Json::error_handler_t::replace);
  std::string out;
  out.reserve(script.size() + literal.size());
  out.append(script.substr(0, at));
  out.append(literal);
  // Only the first placeholder is replaced; everything after it is appended unchanged.
  out.append(script.substr(at + kInvokeKeyPlaceholder.size()));
  return out;
}

}  // namespace trellis::app
