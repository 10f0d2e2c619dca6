#pragma once
// JSON text read strictly, for the sources of trellis_app only: its public
// headers take JSON as text, so that they need no JSON library. Strict
// means one JSON value and no object with a key given twice, which the
// library would otherwise keep once without a word.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "trellis/base/result.h"

namespace trellis::app {

struct JsonTextError {
  enum class Kind : std::uint8_t {
    kNotJson,       // not one JSON value
    kDuplicateKey,  // an object gives `key` twice
  };
  Kind kind;
  // The key given twice, after the keys of the objects around it and ".":
  // "windowEffects.radius".
  std::string key;
};

[[nodiscard]] Result<nlohmann::json, JsonTextError> parse_json_text(std::string_view text);

}  // namespace trellis::app
