#include "trellis/app/json_text.h"

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace trellis::app {
namespace {

using Json = nlohmann::json;
using Event = Json::parse_event_t;

std::string joined(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

// The objects and arrays open while the parser reads, innermost last.
struct OpenValue {
  bool is_object;
  std::string path;  // the keys that lead to it, "."-joined
  std::set<std::string, std::less<>> keys;
  std::string last_key;
};

}  // namespace

Result<Json, JsonTextError> parse_json_text(std::string_view text) {
  std::vector<OpenValue> open;
  std::optional<std::string> duplicate;
  // The library calls this for every event; the keys of each open object are
  // collected to find the first one given twice.
  auto watch = [&](int /*depth*/, Event event, Json& parsed) {
    switch (event) {
      case Event::object_start:
      case Event::array_start: {
        std::string path;
        if (!open.empty()) {
          const OpenValue& outer = open.back();
          path = outer.is_object ? joined(outer.path, outer.last_key) : outer.path;
        }
        open.push_back(OpenValue{event == Event::object_start, std::move(path), {}, {}});
        break;
      }
      case Event::object_end:
      case Event::array_end:
        open.pop_back();
        break;
      case Event::key: {
        OpenValue& object = open.back();
        object.last_key = parsed.get<std::string>();
        if (!object.keys.insert(object.last_key).second && !duplicate) duplicate = joined(object.path, object.last_key);
        break;
      }
      case Event::value:
        break;
    }
    return true;
  };
  Json json = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (json.is_discarded()) return Err(JsonTextError{JsonTextError::Kind::kNotJson, ""});
  if (duplicate) return Err(JsonTextError{JsonTextError::Kind::kDuplicateKey, std::move(*duplicate)});
  return json;
}

}  // namespace trellis::app
