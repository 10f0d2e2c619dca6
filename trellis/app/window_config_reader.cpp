/*
 * Reads a window definition: it parses the JSON text, then walks the object's keys. Each key is
 * looked up in a table that holds a name, an alias and a reader bound to one WindowConfig member,
 * and that reader checks the value's JSON type and stores it. The read_value overloads report a
 * ValueProblem without the key; the loop then adds the key as written, plus the inner member for
 * windowEffects. A seen array, indexed like the table, catches a setting given twice. The first
 * problem ends the read, and the partly filled config is discarded.
 */
#include "trellis/app/window_config_reader.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <type_traits>

#include "trellis/app/json_text.h"
#include "trellis/base/ascii.h"
#include "trellis/base/debug_form.h"

namespace trellis::app {
namespace {

using Json = nlohmann::json;
using Kind = WindowConfigError::Kind;

// What went wrong with one value; the caller adds the key.
struct ValueProblem {
  Kind kind;
  std::string expected;
  std::string inner_key;  // a member of a record value, "" otherwise
};
using ValueResult = Result<void, ValueProblem>;

// Always a type problem with no inner key; the caller supplies what was expected.
ValueResult wrong_type(std::string expected) { return Err(ValueProblem{Kind::kWrongType, std::move(expected), ""}); }

// Lowers each byte through trellis::ascii_lower, one character at a time.
std::string ascii_lower(std::string text) {
  for (char& c : text) c = trellis::ascii_lower(c);
  return text;
}

ValueResult read_value(const Json& json, bool& out) {
  if (!json.is_boolean()) return wrong_type("a boolean");
  out = json.get<bool>();
  return {};
}

ValueResult read_value(const Json& json, double& out) {
  if (!json.is_number()) return wrong_type("a number");
  double value = json.get<double>();
  // A non-finite number counts as out of range, not as a wrong type.
  if (!std::isfinite(value)) return Err(ValueProblem{Kind::kOutOfRange, "a finite number", ""});
  out = value;
  return {};
}

ValueResult read_value(const Json& json, std::string& out) {
  if (!json.is_string()) return wrong_type("a text");
  out = json.get<std::string>();
  return {};
}

ValueResult read_value(const Json& json, WebviewUrl& out) {
  if (!json.is_string()) return wrong_type("a URL or an application path");
  const auto& text = json.get_ref<const std::string&>();
  auto parsed = url::parse_url_text(text);
  // Any text the URL parser refuses becomes an asset path. Only text that does parse is sorted by
  // its scheme.
  if (!parsed) {
    out = AppPath{text};
  } else if (parsed.value().scheme() == "https" || parsed.value().scheme() == "http") {
    out = ExternalUrl{std::move(parsed).value()};
  } else {
    out = CustomProtocolUrl{std::move(parsed).value()};
  }
  return {};
}

ValueResult read_value(const Json& json, url::Url& out) {
  if (!json.is_string()) return wrong_type("a URL");
  auto parsed = url::parse_url_text(json.get_ref<const std::string&>());
  // Unlike the url key, proxyUrl has no fallback, so text that does not parse is refused.
  if (!parsed) return Err(ValueProblem{Kind::kInvalidValue, "a URL", ""});
  out = std::move(parsed).value();
  return {};
}

ValueResult read_value(const Json& json, Theme& out) {
  if (!json.is_string()) return wrong_type("a theme name");
  // Example: "DARK" and "Dark" give dark, while "darkish" or any other text gives light.
  out = ascii_lower(json.get<std::string>()) == "dark" ? Theme::kDark : Theme::kLight;
  return {};
}

ValueResult read_value(const Json& json, TitleBarStyle& out) {
  if (!json.is_string()) return wrong_type("a title bar style name");
  std::string style = ascii_lower(json.get<std::string>());
  // Any name other than these two, including misspellings, falls back to the visible style.
  out = style == "transparent" ? TitleBarStyle::kTransparent
        : style == "overlay"   ? TitleBarStyle::kOverlay
                               : TitleBarStyle::kVisible;
  return {};
}

ValueResult read_value(const Json& json, std::vector<std::string>& out) {
  if (!json.is_array()) return wrong_type("an array of texts");
  std::vector<std::string> texts;
  for (const auto& item : json) {
    // One non-text item fails the whole array, and out is left as it was.
    if (!item.is_string()) return wrong_type("an array of texts");
    texts.push_back(item.get<std::string>());
  }
  out = std::move(texts);
  return {};
}

ValueResult read_value(const Json& json, std::array<std::uint8_t, 4>& out) {
  constexpr const char* kChannels = "an array of 4 integers";
  // A wrong length is reported as a wrong type, not as out of range.
  if (!json.is_array() || json.size() != 4) return wrong_type(kChannels);
  std::array<std::uint8_t, 4> channels{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& item = json[i];
    if (!item.is_number_integer()) return wrong_type(kChannels);
    // Parsed JSON keeps non-negative integers unsigned, built values signed.
    bool in_range = item.is_number_unsigned() ? item.get<std::uint64_t>() <= 255
                                              : item.get<std::int64_t>() >= 0 && item.get<std::int64_t>() <= 255;
    // Example: an unsigned 256 or a signed -1 fails here, while 0 through 255 pass in either form.
    if (!in_range) return Err(ValueProblem{Kind::kOutOfRange, "integers from 0 to 255", ""});
    channels[i] = static_cast<std::uint8_t>(item.get<std::int64_t>());
  }
  out = channels;
  return {};
}

// Declared before the optional template so that template's call can find it for
// std::optional<WindowEffects>. Its own body uses that template for state, radius and color.
ValueResult read_value(const Json& json, WindowEffects& out);

template <class T>
ValueResult read_value(const Json& json, std::optional<T>& out) {
  // Null clears the member to absent, so "x": null means no x.
  if (json.is_null()) {
    out.reset();
    return {};
  }
  // The value is read into a temporary, so a failed read leaves out unchanged.
  T value{};
  if (auto read = read_value(json, value); !read) return read;
  out = std::move(value);
  return {};
}

ValueResult read_value(const Json& json, WindowEffects& out) {
  if (!json.is_object()) return wrong_type("an object");
  WindowEffects effects;
  for (const auto& [key, value] : json.items()) {
    // Any key other than the four is an unknown-key problem with nothing expected.
    ValueResult read = key == "effects"  ? read_value(value, effects.effects)
                       : key == "state"  ? read_value(value, effects.state)
                       : key == "radius" ? read_value(value, effects.radius)
                       : key == "color"  ? read_value(value, effects.color)
                                         : Err(ValueProblem{Kind::kUnknownKey, "", ""});
    if (!read) {
      ValueProblem problem = std::move(read).error();
      // The member name lets the caller report "windowEffects.radius" rather than just
      // "windowEffects".
      problem.inner_key = key;
      return Err(std::move(problem));
    }
  }
  // Assigned whole, only after every member has been read.
  out = std::move(effects);
  return {};
}

// One key of the definition: its names and where its value goes.
struct KeySpec {
  std::string_view name;
  std::string_view alias;  // "" when the key has none
  // Reads the value into one WindowConfig member, chosen by read_member's template argument.
  ValueResult (*read)(const Json&, WindowConfig&);
};

// Member is a pointer to a WindowConfig member, so overload resolution picks the read_value that
// matches that member's type.
template <auto Member>
ValueResult read_member(const Json& json, WindowConfig& config) {
  return read_value(json, config.*Member);
}

// An entry's index in this table is also its slot in read_window_config's seen array.
constexpr KeySpec kKeys[] = {
    {"label", "", read_member<&WindowConfig::label>},
    {"create", "", read_member<&WindowConfig::create>},
    {"url", "", read_member<&WindowConfig::url>},
    {"userAgent", "user-agent", read_member<&WindowConfig::user_agent>},
    {"dragDropEnabled", "drag-drop-enabled", read_member<&WindowConfig::drag_drop_enabled>},
    {"center", "", read_member<&WindowConfig::center>},
    {"x", "", read_member<&WindowConfig::x>},
    {"y", "", read_member<&WindowConfig::y>},
    {"width", "", read_member<&WindowConfig::width>},
    {"height", "", read_member<&WindowConfig::height>},
    {"minWidth", "min-width", read_member<&WindowConfig::min_width>},
    {"minHeight", "min-height", read_member<&WindowConfig::min_height>},
    {"maxWidth", "max-width", read_member<&WindowConfig::max_width>},
    {"maxHeight", "max-height", read_member<&WindowConfig::max_height>},
    {"resizable", "", read_member<&WindowConfig::resizable>},
    {"maximizable", "", read_member<&WindowConfig::maximizable>},
    {"minimizable", "", read_member<&WindowConfig::minimizable>},
    {"closable", "", read_member<&WindowConfig::closable>},
    {"title", "", read_member<&WindowConfig::title>},
    {"fullscreen", "", read_member<&WindowConfig::fullscreen>},
    {"focus", "", read_member<&WindowConfig::focus>},
    {"transparent", "", read_member<&WindowConfig::transparent>},
    {"maximized", "", read_member<&WindowConfig::maximized>},
    {"visible", "", read_member<&WindowConfig::visible>},
    {"decorations", "", read_member<&WindowConfig::decorations>},
    {"alwaysOnBottom", "always-on-bottom", read_member<&WindowConfig::always_on_bottom>},
    {"alwaysOnTop", "always-on-top", read_member<&WindowConfig::always_on_top>},
    {"visibleOnAllWorkspaces", "visible-on-all-workspaces", read_member<&WindowConfig::visible_on_all_workspaces>},
    {"contentProtected", "content-protected", read_member<&WindowConfig::content_protected>},
    {"skipTaskbar", "skip-taskbar", read_member<&WindowConfig::skip_taskbar>},
    {"theme", "", read_member<&WindowConfig::theme>},
    {"titleBarStyle", "title-bar-style", read_member<&WindowConfig::title_bar_style>},
    {"hiddenTitle", "hidden-title", read_member<&WindowConfig::hidden_title>},
    {"acceptFirstMouse", "accept-first-mouse", read_member<&WindowConfig::accept_first_mouse>},
    {"tabbingIdentifier", "tabbing-identifier", read_member<&WindowConfig::tabbing_identifier>},
    {"additionalBrowserArgs", "additional-browser-args", read_member<&WindowConfig::additional_browser_args>},
    {"shadow", "", read_member<&WindowConfig::shadow>},
    {"windowEffects", "window-effects", read_member<&WindowConfig::window_effects>},
    {"incognito", "", read_member<&WindowConfig::incognito>},
    {"parent", "", read_member<&WindowConfig::parent>},
    {"proxyUrl", "", read_member<&WindowConfig::proxy_url>},
    {"zoomHotkeysEnabled", "", read_member<&WindowConfig::zoom_hotkeys_enabled>},
    {"browserExtensionsEnabled", "", read_member<&WindowConfig::browser_extensions_enabled>},
};
constexpr std::size_t kKeyCount = std::size(kKeys);

std::optional<std::size_t> find_key(std::string_view written) {
  for (std::size_t i = 0; i < kKeyCount; ++i) {
    // Without the emptiness check, a key written as "" would match the first entry that has no
    // alias.
    if (kKeys[i].name == written || (!kKeys[i].alias.empty() && kKeys[i].alias == written)) return i;
  }
  return std::nullopt;
}

}  // namespace

std::string error_message(const WindowConfigError& error) {
  const std::string key = "window definition key " + trellis::debug_form(error.key);
  switch (error.kind) {
    case Kind::kNotJson:
      return "a window definition must be JSON text";
    case Kind::kNotAnObject:
      return "a window definition must be a JSON object";
    case Kind::kWrongType:
      return key + " must be " + error.expected;
    case Kind::kOutOfRange:
      return key + " is out of range: it takes " + error.expected;
    case Kind::kInvalidValue:
      return key + " must be " + error.expected;
    case Kind::kUnknownKey:
      return "unknown window definition key " + trellis::debug_form(error.key);
    case Kind::kDuplicateKey:
      // Equal keys come from the JSON layer's repeated spelling. Different keys are a name and its
      // alias.
      if (error.key == error.other_key) return key + " is given twice";
      return "window definition keys " + trellis::debug_form(error.key) + " and " + trellis::debug_form(error.other_key) +
             " set the same value";
  }
  // Reached only for a kind value outside the enumerators.
  return key;
}

std::string debug_form(const WindowConfigError& error) {
  return wrapped_debug_form("WindowConfigError", trellis::debug_form(error_message(error)));
}

Result<WindowConfig, WindowConfigError> read_window_config(std::string_view definition_text) {
  auto parsed = parse_json_text(definition_text);
  if (!parsed) {
    JsonTextError error = std::move(parsed).error();
    if (error.kind == JsonTextError::Kind::kNotJson) return Err(WindowConfigError{Kind::kNotJson, "", "", ""});
    // Any JSON error other than not-JSON is taken as a key repeated with the same spelling, so key
    // and other_key are equal and the message says "given twice".
    return Err(WindowConfigError{Kind::kDuplicateKey, error.key, error.key, ""});
  }
  const Json& definition = parsed.value();
  // Text such as "[]" or "42" parses as JSON but is refused here.
  if (!definition.is_object()) return Err(WindowConfigError{Kind::kNotAnObject, "", "", ""});
  WindowConfig config;
  // The spelling under which each key was met, to catch name plus alias.
  std::array<std::optional<std::string>, kKeyCount> seen;
  // Keys are visited in the object's iteration order, which nlohmann::json sorts by key. Example:
  // with both "min-width" and "minWidth", "min-width" comes first, so the error's key is
  // "min-width" and its other_key is "minWidth".
  for (const auto& [written, value] : definition.items()) {
    auto index = find_key(written);
    if (!index) return Err(WindowConfigError{Kind::kUnknownKey, written, "", ""});
    if (seen[*index]) return Err(WindowConfigError{Kind::kDuplicateKey, *seen[*index], written, ""});
    seen[*index] = written;
    if (auto read = kKeys[*index].read(value, config); !read) {
      ValueProblem problem = std::move(read).error();
      // Example: a bad radius under the alias gives "window-effects.radius".
      std::string key = problem.inner_key.empty() ? written : written + "." + problem.inner_key;
      // other_key stays empty, because only duplicates use it.
      return Err(WindowConfigError{problem.kind, std::move(key), "", std::move(problem.expected)});
    }
  }
  return config;
}

}  // namespace trellis::app
