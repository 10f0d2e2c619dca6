#pragma once
// Reads a window definition, the text of a JSON object, into a WindowConfig.
//
//   auto config = read_window_config(R"({"title": "Board", "min-width": 800})");
//
// Keys are camel case; 17 of them also accept a kebab-case alias
// ("minWidth" or "min-width"). A missing key, or null for a key whose value
// is optional, takes the default of WindowConfig. The result is a whole
// WindowConfig or an error naming the key as written; nothing is half-read.
//
// Value rules:
//   url            a URL whose scheme is http or https is an external address,
//                  a URL of another scheme stays such a URL, and a text that
//                  does not parse as a URL is a path within the app's assets.
//   theme          lower-cased; "dark" is dark, any other text light.
//   titleBarStyle  lower-cased; "transparent" and "overlay" are those styles,
//                  any other text the visible one.
//   proxyUrl       must parse as a URL.
//   numbers        colour channels integers from 0 to 255 (a number past a
//                  double's range makes text that the reader refuses).
//   windowEffects  an object with "effects" (array of texts), "state" (text),
//                  "radius" (number) and "color" (array of 4 channels).
// Refused: a text that is not one JSON value, a key the reader does not know
// (a misspelt key would otherwise be dropped without a word), and a key given
// twice, by the same spelling or by name and alias.

#include <cstdint>
#include <string>
#include <string_view>

#include "trellis/app/window_config.h"
#include "trellis/base/result.h"

namespace trellis::app {

struct WindowConfigError {
  enum class Kind : std::uint8_t {
    kNotJson,       // the text is not one JSON value
    kNotAnObject,   // the definition itself is not a JSON object
    kWrongType,     // `expected` says what the key takes
    kOutOfRange,    // a number that is not finite or outside its range
    kInvalidValue,  // a text the key cannot take (a proxyUrl that is no URL)
    kUnknownKey,
    kDuplicateKey,  // `key` and `other_key` (the same text when given twice) name one setting
  };
  Kind kind;
  std::string key;  // as written; "windowEffects.radius" inside a record
  std::string other_key;
  std::string expected;
  friend bool operator==(const WindowConfigError&, const WindowConfigError&) = default;
};
// One line saying what is wrong, naming the key.
std::string error_message(const WindowConfigError& error);
std::string debug_form(const WindowConfigError& error);

[[nodiscard]] Result<WindowConfig, WindowConfigError> read_window_config(std::string_view definition_text);

}  // namespace trellis::app
