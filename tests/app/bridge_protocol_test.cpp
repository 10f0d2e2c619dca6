// Reading page calls off both bridge transports, and the texts the bridge
// writes back.

#include "trellis/app/bridge_protocol.h"

#include <gtest/gtest.h>

#include "trellis/js/page_scripts.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace trellis::app {
namespace {

using backend::PageCallMessage;
using backend::Transport;
using Bytes = std::vector<std::uint8_t>;
using Arguments = std::variant<PageCallMessage::Json, PageCallMessage::Raw>;

constexpr std::string_view kUrl = "trellis-ipc://localhost/my_custom_command";

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

Bytes all_bytes() {
  Bytes bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

std::string byte_array_text(const Bytes& bytes) {
  std::string text = "[";
  for (std::uint8_t byte : bytes) text += std::to_string(byte) + ",";
  text.back() = ']';
  return text;
}

// What a read call should give: its command, arguments and ids; the rest of
// the message is checked by every case.
struct ExpectedCall {
  std::string command = "my_custom_command";
  Arguments arguments = PageCallMessage::Json{"{}"};
  std::uint32_t callback_id = 7;
  std::uint32_t error_id = 8;
};

void expect_arguments(const Arguments& actual, const Arguments& expected) {
  ASSERT_EQ(actual.index(), expected.index()) << (actual.index() == 0 ? "got JSON" : "got raw bytes");
  if (const auto* json = std::get_if<PageCallMessage::Json>(&expected)) {
    EXPECT_EQ(std::get<PageCallMessage::Json>(actual).text, json->text);
  } else {
    EXPECT_EQ(std::get<PageCallMessage::Raw>(actual).bytes, std::get<PageCallMessage::Raw>(expected).bytes);
  }
}

void expect_call(const Result<PageCallMessage, BridgeReadError>& result,
                 const std::variant<ExpectedCall, std::string>& expected) {
  if (const auto* message = std::get_if<std::string>(&expected)) {
    ASSERT_TRUE(result.is_err()) << "read as " << result.value().command;
    EXPECT_EQ(result.error().message, *message);
    return;
  }
  ASSERT_TRUE(result.is_ok()) << result.error().message;
  const auto& want = std::get<ExpectedCall>(expected);
  const PageCallMessage& call = result.value();
  EXPECT_EQ(call.command, want.command);
  expect_arguments(call.arguments, want.arguments);
  EXPECT_EQ(call.callback_id, want.callback_id);
  EXPECT_EQ(call.error_id, want.error_id);
  EXPECT_EQ(call.window_label, "main");
  EXPECT_EQ(call.webview_label, "main-view");
}

// --- The request transport ---------------------------------------------------

struct Headers {
  std::vector<std::pair<std::string, std::string>> entries = {
      {"Trellis-Invoke-Key", "k3y"},
      {"Trellis-Callback", "7"},
      {"Trellis-Error", "8"},
      {"Content-Type", "application/json"},
      {"Origin", "https://www.quillmoor.example"},
  };
  // Replaces the header of that name (any case), or adds it.
  Headers with(std::string name, std::string value) && {
    erase(name);
    entries.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
  }
  Headers without(std::string_view name) && {
    erase(name);
    return std::move(*this);
  }

 private:
  void erase(std::string_view name) {
    std::erase_if(entries, [&](const auto& entry) {
      return entry.first.size() == name.size() &&
             std::equal(name.begin(), name.end(), entry.first.begin(),
                        [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    });
  }
};

struct RequestCase {
  std::string name = "";
  std::string url = std::string(kUrl);
  std::string method = "POST";
  Headers headers = {};
  Bytes body = bytes_of("{}");
  std::variant<ExpectedCall, std::string> expected = ExpectedCall{};
};

Result<PageCallMessage, BridgeReadError> read_request(const RequestCase& test) {
  std::vector<BridgeRequest::Header> headers;
  for (const auto& [name, value] : test.headers.entries) headers.push_back({name, value});
  return read_bridge_request({test.url, test.method, headers, test.body}, "main", "main-view");
}

TEST(BridgeRequest, ReadsTheCallOrNamesWhatIsWrong) {
  const std::string malformed_callback =
      "malformed Trellis-Callback header: must be an unsigned 32-bit decimal number";
  const Bytes not_utf8 = {0x00, 0xff, 0xfe, '{'};
  const RequestCase cases[] = {
      {.name = "JSON arguments kept as sent",
       .body = bytes_of(R"( {"card": 7, "tags": ["a"]} )"),
       .expected = ExpectedCall{.arguments = PageCallMessage::Json{R"( {"card": 7, "tags": ["a"]} )"}}},
      {.name = "percent-encoded plug-in command",
       .url = "trellis-ipc://localhost/plugin%3Anotification%7Cnotify",
       .expected = ExpectedCall{.command = "plugin:notification|notify"}},
      {.name = "lower-case escapes and UTF-8",
       .url = "trellis-ipc://localhost/plugin%3a%C3%A9%7c",
       .expected = ExpectedCall{.command = "plugin:\xC3\xA9|"}},
      {.name = "a % that starts no escape stays",
       .url = "trellis-ipc://localhost/a%zz%4",
       .expected = ExpectedCall{.command = "a%zz%4"}},
      {.name = "empty command", .url = "trellis-ipc://localhost/", .expected = ExpectedCall{.command = ""}},
      {.name = "query and fragment are not the command",
       .url = "trellis-ipc://localhost/my_custom_command?x=1#top"},
      {.name = "header names in any case",
       .headers = Headers{{{"trellis-invoke-key", "k3y"},
                           {"TRELLIS-CALLBACK", "7"},
                           {"trellis-error", "8"},
                           {"content-type", "application/json"},
                           {"origin", "https://www.quillmoor.example"}}}},
      {.name = "ids at both ends of the range",
       .headers = Headers{}.with("Trellis-Callback", "0").with("Trellis-Error", "4294967295"),
       .expected = ExpectedCall{.callback_id = 0, .error_id = 4294967295u}},
      {.name = "byte body",
       .headers = Headers{}.with("Content-Type", "application/octet-stream"),
       .body = not_utf8,
       .expected = ExpectedCall{.arguments = PageCallMessage::Raw{not_utf8}}},
      {.name = "byte body, media type in other case with a parameter",
       .headers = Headers{}.with("Content-Type", " Application/Octet-Stream ; x=1"),
       .body = {},
       .expected = ExpectedCall{.arguments = PageCallMessage::Raw{}}},
      {.name = "no content type: JSON",
       .headers = Headers{}.without("Content-Type"),
       .body = bytes_of("[1]"),
       .expected = ExpectedCall{.arguments = PageCallMessage::Json{"[1]"}}},
      {.name = "nesting at the limit",
       .body = bytes_of(nested_arrays(512)),
       .expected = ExpectedCall{.arguments = PageCallMessage::Json{nested_arrays(512)}}},

      {.name = "other scheme",
       .url = "https://localhost/my_custom_command",
       .expected = "not an address of the bridge: \"https://localhost/my_custom_command\""},
      {.name = "other host",
       .url = "trellis-ipc://elsewhere/my_custom_command",
       .expected = "not an address of the bridge: \"trellis-ipc://elsewhere/my_custom_command\""},
      {.name = "GET", .method = "GET", .expected = "a bridge call is a POST request, not \"GET\""},
      {.name = "command not UTF-8", .url = "trellis-ipc://localhost/%FF", .expected = "the command is not valid UTF-8"},
      {.name = "no key",
       .headers = Headers{}.without("Trellis-Invoke-Key"),
       .expected = "missing Trellis-Invoke-Key header"},
      {.name = "no callback id",
       .headers = Headers{}.without("Trellis-Callback"),
       .expected = "missing Trellis-Callback header"},
      {.name = "no error id", .headers = Headers{}.without("Trellis-Error"), .expected = "missing Trellis-Error header"},
      {.name = "error id malformed",
       .headers = Headers{}.with("Trellis-Error", "x"),
       .expected = "malformed Trellis-Error header: must be an unsigned 32-bit decimal number"},
      {.name = "JSON cut short",
       .body = bytes_of(R"({"card":)"),
       .expected = "the arguments are not valid JSON: parse error at line 1, column 9: syntax error while parsing "
                   "value - unexpected end of input; expected '[', '{', or a literal"},
      {.name = "empty JSON body",
       .body = {},
       .expected = "the arguments are not valid JSON: parse error at line 1, column 1: syntax error while parsing "
                   "value - unexpected end of input; expected '[', '{', or a literal"},
      {.name = "JSON followed by more",
       .body = bytes_of("{} {}"),
       .expected = "the arguments are not valid JSON: parse error at line 1, column 4: syntax error while parsing "
                   "value - unexpected '{'; expected end of input"},
      {.name = "JSON text not UTF-8",
       .body = bytes_of("\"\xff\""),
       .expected = "the arguments are not valid JSON: parse error at line 1, column 2: syntax error while parsing "
                   "value - invalid string: ill-formed UTF-8 byte; last read: '\"\xff'"},
      {.name = "nesting past the limit",
       .body = bytes_of(nested_arrays(513)),
       .expected = "the arguments are nested deeper than 512 levels"},
      {.name = "a million levels",
       .body = bytes_of(std::string(1'000'000, '[')),
       .expected = "the arguments are nested deeper than 512 levels"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    expect_call(read_request(test), test.expected);
  }

  for (const char* id : {"", "-1", "+1", " 1", "1 ", "1.0", "0x10", "4294967296", "99999999999999999999", "abc"}) {
    SCOPED_TRACE(std::string("callback id \"") + id + "\"");
    expect_call(read_request({.headers = Headers{}.with("Trellis-Callback", id)}), malformed_callback);
  }
}

TEST(BridgeRequest, CarriesKeyAndTransport) {
  const auto call = read_request({});
  ASSERT_TRUE(call.is_ok());
  EXPECT_EQ(call.value().invoke_key, "k3y");
  EXPECT_EQ(call.value().transport, Transport::kRequest);

  // The key is compared by the core, so an empty one is read as sent.
  const auto bare = read_request({.headers = Headers{}.with("Trellis-Invoke-Key", "")});
  ASSERT_TRUE(bare.is_ok());
  EXPECT_EQ(bare.value().invoke_key, "");
}

// The caller is the Origin header alone, read as the URL of an origin: the
// path is "/" whatever page of that origin made the request.
TEST(BridgeRequest, CallerIsTheOriginHeaderWithThePathSlash) {
  const std::pair<const char*, const char*> callers[] = {
      {"https://www.quillmoor.example", "https://www.quillmoor.example/"},
      {"http://localhost:3000", "http://localhost:3000/"},
      {"trellis://localhost", "trellis://localhost/"},
      {"https://www.quillmoor.example:443", "https://www.quillmoor.example/"},  // the default port is none
      {"HTTPS://WWW.Quillmoor.EXAMPLE", "https://www.quillmoor.example/"},
      {"http://[::1]:8080", "http://[::1]:8080/"},
      // Not what an engine sends; a path, query or fragment is still not the caller's.
      {"https://evil.example/api/x?y=1#z", "https://evil.example/"},
      {"https://user:secret@evil.example", "https://evil.example/"},
  };
  for (const auto& [origin, caller] : callers) {
    SCOPED_TRACE(origin);
    const auto call = read_request({.headers = Headers{}.with("Origin", origin)});
    ASSERT_TRUE(call.is_ok()) << call.error().message;
    EXPECT_EQ(call.value().caller_url, caller);
  }

  // A frame of an opaque origin sends "null": no caller any grant could name.
  const std::pair<const char*, const char*> refused[] = {
      {"null", "the Origin header is not the URL of an origin: \"null\""},
      {"", "the Origin header is not the URL of an origin: \"\""},
      {"www.quillmoor.example", "the Origin header is not the URL of an origin: \"www.quillmoor.example\""},
      {"about:blank", "the Origin header is not the URL of an origin: \"about:blank\""},
      {"http://", "the Origin header is not the URL of an origin: \"http://\""},
  };
  for (const auto& [origin, message] : refused) {
    SCOPED_TRACE(origin);
    expect_call(read_request({.headers = Headers{}.with("Origin", origin)}), message);
  }
  expect_call(read_request({.headers = Headers{}.without("Origin")}), "missing Origin header");
}

// --- The posted-message transport ---------------------------------------------

constexpr std::string_view kPageUrl = "trellis://localhost/index.html";

struct MessageCase {
  std::string name = "";
  std::string text = "";
  std::variant<ExpectedCall, std::string> expected = ExpectedCall{};
};

std::string message(std::string_view members) {
  return R"({"cmd":"my_custom_command","callback":7,"error":8,"key":"k3y")" + std::string(members) + "}";
}

Result<PageCallMessage, BridgeReadError> read_message(std::string_view text) {
  return read_bridge_message(text, kPageUrl, "main", "main-view");
}

TEST(BridgeMessage, ReadsTheCallOrNamesWhatIsWrong) {
  const std::string callback_type = "\"callback\" must be an unsigned 32-bit integer";
  const std::string not_bytes = "\"payload\" must be an array of byte values (0 to 255) when \"raw\" is true";
  const MessageCase cases[] = {
      {.name = "JSON payload kept as sent",
       .text = message(R"(,"payload": {"card":7,"tags":["a",null,1.5,"\u00e9"]} )"),
       .expected = ExpectedCall{.arguments = PageCallMessage::Json{R"({"card":7,"tags":["a",null,1.5,"\u00e9"]})"}}},
      {.name = "escaped member names, the last of a name counts",
       .text = R"({"\u0063md":"my_custom_command","callback":1,"callback":7,"error":8,"key":"k\u0033y"})"},
      {.name = "no payload: no arguments", .text = message("")},
      {.name = "null payload",
       .text = message(R"(,"payload":null)"),
       .expected = ExpectedCall{.arguments = PageCallMessage::Json{"null"}}},
      {.name = "members in any order, others ignored",
       .text = R"({"payload":[1],"extra":true,"key":"k3y","error":8,"callback":7,"cmd":"plugin:shell|open"})",
       .expected = ExpectedCall{.command = "plugin:shell|open", .arguments = PageCallMessage::Json{"[1]"}}},
      {.name = "largest ids",
       .text = R"({"cmd":"my_custom_command","callback":4294967295,"error":0,"key":"k3y"})",
       .expected = ExpectedCall{.callback_id = 4294967295u, .error_id = 0}},
      {.name = "raw bytes",
       .text = message(R"(,"payload":[0,255,16],"raw":true)"),
       .expected = ExpectedCall{.arguments = PageCallMessage::Raw{{0, 255, 16}}}},
      {.name = "raw false: JSON",
       .text = message(R"(,"payload":[0,255],"raw":false)"),
       .expected = ExpectedCall{.arguments = PageCallMessage::Json{"[0,255]"}}},
      {.name = "nesting at the limit",
       .text = message(",\"payload\":" + nested_arrays(512)),
       .expected = ExpectedCall{.arguments = PageCallMessage::Json{nested_arrays(512)}}},
      {.name = "all byte values",
       .text = message(",\"payload\":" + byte_array_text(all_bytes()) + ",\"raw\":true"),
       .expected = ExpectedCall{.arguments = PageCallMessage::Raw{all_bytes()}}},
      {.name = "no bytes, blanks around them",
       .text = message(R"(,"payload":[ ],"raw":true)"),
       .expected = ExpectedCall{.arguments = PageCallMessage::Raw{}}},

      {.name = "not JSON",
       .text = "{\"cmd\":",
       .expected = "the message is not valid JSON: parse error at line 1, column 8: syntax error while parsing value "
                   "- unexpected end of input; expected '[', '{', or a literal"},
      {.name = "not an object", .text = "[\"my_custom_command\"]", .expected = "the message is not a JSON object"},
      {.name = "no command",
       .text = R"({"callback":7,"error":8,"key":"k3y"})",
       .expected = "missing \"cmd\" in the message"},
      {.name = "command not text",
       .text = R"({"cmd":5,"callback":7,"error":8,"key":"k3y"})",
       .expected = "\"cmd\" must be a text"},
      {.name = "no key",
       .text = R"({"cmd":"c","callback":7,"error":8})",
       .expected = "missing \"key\" in the message"},
      {.name = "key not text",
       .text = R"({"cmd":"c","callback":7,"error":8,"key":null})",
       .expected = "\"key\" must be a text"},
      {.name = "no callback id",
       .text = R"({"cmd":"c","error":8,"key":"k3y"})",
       .expected = "missing \"callback\" in the message"},
      {.name = "no error id",
       .text = R"({"cmd":"c","callback":7,"key":"k3y"})",
       .expected = "missing \"error\" in the message"},
      {.name = "error id negative",
       .text = R"({"cmd":"c","callback":7,"error":-8,"key":"k3y"})",
       .expected = "\"error\" must be an unsigned 32-bit integer"},
      {.name = "raw not a boolean", .text = message(R"(,"payload":[1],"raw":1)"), .expected = "\"raw\" must be true or false"},
      {.name = "raw without payload", .text = message(R"(,"raw":true)"), .expected = "missing \"payload\" in the message"},
      {.name = "raw text", .text = message(R"(,"payload":"AAE=","raw":true)"), .expected = not_bytes},
      {.name = "raw value too large", .text = message(R"(,"payload":[1,256],"raw":true)"), .expected = not_bytes},
      {.name = "raw value negative", .text = message(R"(,"payload":[-1],"raw":true)"), .expected = not_bytes},
      {.name = "raw value fractional", .text = message(R"(,"payload":[1.5],"raw":true)"), .expected = not_bytes},
      {.name = "raw value with an exponent", .text = message(R"(,"payload":[1e0],"raw":true)"), .expected = not_bytes},
      {.name = "raw value a text", .text = message(R"(,"payload":[1,"2"],"raw":true)"), .expected = not_bytes},
      {.name = "raw values nested", .text = message(R"(,"payload":[[1]],"raw":true)"), .expected = not_bytes},
      {.name = "raw object", .text = message(R"(,"payload":{"0":1},"raw":true)"), .expected = not_bytes},
      {.name = "payload malformed",
       .text = message(R"(,"payload":{"card":})"),
       .expected = "the message is not valid JSON: parse error at line 1, column 81: syntax error while parsing value "
                   "- unexpected '}'; expected '[', '{', or a literal"},
      {.name = "nesting past the limit",
       .text = message(",\"payload\":" + nested_arrays(513)),
       .expected = "the arguments are nested deeper than 512 levels"},
      {.name = "a million levels",
       .text = message(",\"payload\":" + std::string(1'000'000, '[')),
       .expected = "the arguments are nested deeper than 512 levels"},
      {.name = "another member nested past the limit",
       .text = message(",\"extra\":" + nested_arrays(513)),
       .expected = "the message is nested deeper than 512 levels"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    expect_call(read_message(test.text), test.expected);
  }

  for (const char* id : {"-1", "1.5", "1e0", "4294967296", "\"7\"", "null", "true"}) {
    SCOPED_TRACE(std::string("callback id ") + id);
    expect_call(read_message(std::string(R"({"cmd":"c","error":8,"key":"k3y","callback":)") + id + "}"),
                callback_type);
  }
}

TEST(BridgeMessage, CarriesKeyPageUrlLabelsAndTransport) {
  const auto call = read_message(message(""));
  ASSERT_TRUE(call.is_ok());
  EXPECT_EQ(call.value().invoke_key, "k3y");
  EXPECT_EQ(call.value().caller_url, kPageUrl);
  EXPECT_EQ(call.value().transport, Transport::kPostedMessage);
}

// --- What both transports share ---------------------------------------------

Result<PageCallMessage, BridgeReadError> read_request_body(Bytes body, std::string_view content_type) {
  const BridgeRequest::Header headers[] = {
      {"Trellis-Invoke-Key", "k3y"},     {"Trellis-Callback", "7"},
      {"Trellis-Error", "8"},            {"Content-Type", content_type},
      {"Origin", "trellis://localhost"}};
  return read_bridge_request({std::string(kUrl), "POST", headers, std::move(body)}, "main", "main-view");
}

// The same arguments get the same answer whichever way they come.
TEST(BridgeCall, NestingIsMeasuredOnTheArgumentsAloneOnBothTransports) {
  const std::string too_deep = "the arguments are nested deeper than 512 levels";
  const std::pair<std::string, std::variant<ExpectedCall, std::string>> cases[] = {
      {nested_arrays(512), ExpectedCall{.arguments = PageCallMessage::Json{nested_arrays(512)}}},
      {"{\"a\":" + nested_arrays(511) + "}", ExpectedCall{.arguments = PageCallMessage::Json{"{\"a\":" + nested_arrays(511) + "}"}}},
      {nested_arrays(513), too_deep},
      {"{\"a\":" + nested_arrays(512) + "}", too_deep},
  };
  for (const auto& [arguments, expected] : cases) {
    SCOPED_TRACE(arguments.substr(0, 8) + " of " + std::to_string(arguments.size()));
    expect_call(read_request_body(bytes_of(arguments), "application/json"), expected);
    expect_call(read_message(message(",\"payload\":" + arguments)), expected);
  }
}

// The largest call is read, one byte more is refused unread. The padding
// is blanks, which cost the reading nothing but their length.
TEST(BridgeCall, OneSizeBoundOnBothTransports) {
  const std::string too_large = "the call is larger than 1074790400 bytes, the most a call may carry";
  ASSERT_EQ(kMaxCallBytes, 1074790400u);
  {
    SCOPED_TRACE("request at the bound");
    const auto call = read_request_body(Bytes(kMaxCallBytes, 7), "application/octet-stream");
    ASSERT_TRUE(call.is_ok()) << call.error().message;
    EXPECT_EQ(std::get<PageCallMessage::Raw>(call.value().arguments).bytes.size(), kMaxCallBytes);
  }
  expect_call(read_request_body(Bytes(kMaxCallBytes + 1, 7), "application/octet-stream"), too_large);
  expect_call(read_request_body(Bytes(kMaxCallBytes + 1, ' '), "application/json"), too_large);

  const std::string head = message(",\"payload\":{}");
  auto padded_message = [&](std::size_t size) {
    std::string text;
    text.reserve(size);
    text.append(head, 0, head.size() - 1).append(size - head.size(), ' ').push_back('}');
    return text;
  };
  {
    SCOPED_TRACE("message at the bound");
    expect_call(read_message(padded_message(kMaxCallBytes)), ExpectedCall{});
  }
  expect_call(read_message(padded_message(kMaxCallBytes + 1)), too_large);
}

TEST(BridgeMessageReply, WrapsTheReply) {
  const std::pair<backend::CommandReply, std::string_view> cases[] = {
      {{true, "null"}, R"({"ok":true,"payload":null})"},
      {{true, R"({"a":[1,2]})"}, R"({"ok":true,"payload":{"a":[1,2]}})"},
      {{false, R"("Command x not found")"}, R"({"ok":false,"payload":"Command x not found"})"},
      {{false, ""}, R"({"ok":false,"payload":null})"},
  };
  for (const auto& [reply, expected] : cases) {
    SCOPED_TRACE(reply.json);
    EXPECT_EQ(bridge_message_reply(reply), expected);
  }
}

// --- The bridge script -----------------------------------------------------------

std::string source_file(const std::string& relative) {
  std::ifstream in(std::string(QUILLMOOR_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(BridgeScript, TheKeyTakesThePlaceholdersPlaceAsAJsonString) {
  const std::string_view script = js::kBridgeScript;
  const std::size_t at = script.find(kInvokeKeyPlaceholder);
  ASSERT_NE(at, script.npos);
  ASSERT_EQ(script.find(kInvokeKeyPlaceholder, at + 1), script.npos) << "one placeholder only";

  const std::pair<std::string_view, std::string_view> keys[] = {
      {"3f9a", R"("3f9a")"},
      {"", R"("")"},
      // Escaped to ASCII; a byte that is not UTF-8 becomes U+FFFD.
      {"a\"b\\c\n\xE2\x80\xA8\xC3\xA9\xFF", R"("a\"b\\c\n\u2028\u00e9\ufffd")"},
      // The key is not searched for a placeholder again.
      {kInvokeKeyPlaceholder, R"("__TRELLIS_INVOKE_KEY__")"},
  };
  for (const auto& [key, literal] : keys) {
    SCOPED_TRACE(literal);
    std::string expected(script.substr(0, at));
    expected.append(literal);
    expected.append(script.substr(at + kInvokeKeyPlaceholder.size()));
    EXPECT_EQ(bridge_script_with_key(key), expected);
  }
}

TEST(PageScripts, AreTheScriptFilesUnchanged) {
  const std::pair<std::string_view, const char*> scripts[] = {
      {js::kBridgeScript, "trellis/js/bridge.js"},
      {js::kGlobalApiScript, "trellis/js/global-api.js"},
      {js::kCoreApiScript, "trellis/js/core-api.js"},
      {js::kNotificationPageScript, "trellis/js/notification-page.js"},
      {js::kPathPageScript, "trellis/js/path-page.js"},
      {js::kWindowPageScript, "trellis/js/window-page.js"},
      {js::kShellPageScript, "trellis/js/shell-page.js"},
  };
  for (const auto& [embedded, path] : scripts) {
    SCOPED_TRACE(path);
    EXPECT_EQ(embedded, source_file(path));
  }
}

}  // namespace
}  // namespace trellis::app
