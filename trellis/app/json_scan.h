#pragma once
// JSON text checked in one pass that builds nothing: whether it is one JSON
// value of the language the JSON library reads strictly, and how deep it
// nests. The bridge reads every page call with it, so that a call's text is
// walked once and a command that takes no argument never parses one; a
// command that does parses text already known to be sound.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellis::app {

enum class JsonScanFault : std::uint8_t {
  kNone,
  kMalformed,  // not one JSON value
  kTooDeep,    // more arrays and objects inside each other than allowed
};

// Checks that `text` is one JSON value with at most `max_depth` arrays and
// objects inside each other (a scalar is depth 0, `[]` depth 1).
[[nodiscard]] JsonScanFault scan_json(std::string_view text, std::size_t max_depth);

// A member of an object: its key as written between the quotes (escapes
// left as they are) and its value's text.
struct JsonMember {
  std::string_view key;
  std::string_view value;
};

// The text of a scanned JSON string written `between_quotes`, its escapes
// decoded.
[[nodiscard]] std::string decoded_json_string(std::string_view between_quotes);

struct JsonObjectScan {
  JsonScanFault fault = JsonScanFault::kNone;
  // Without a fault: whether the text is an object, and its members in order.
  bool is_object = false;
  std::vector<JsonMember> members;
  // With kTooDeep in an object: the key of the member whose value is too deep.
  std::optional<std::string_view> deep_key;
};

// Checks `text` like scan_json, where each member value of a top-level
// object may nest `member_depth` levels (the object itself is not counted),
// and lists the members.
[[nodiscard]] JsonObjectScan scan_json_object(std::string_view text, std::size_t member_depth);

// The values of a JSON array of unsigned integers 0 to 255 ("[0, 255]"),
// read straight into bytes; empty when `text` is anything else.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_json_bytes(std::string_view text);

}  // namespace trellis::app
