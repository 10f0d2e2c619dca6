#pragma once
// Debug forms: how values appear inside diagnostic lines and panic texts.
//
//   debug_form("a\"b")           -> "a\"b" (quoted, escaped)
//   wrapped_debug_form("MenuId", debug_form(std::string_view("quit")))
//                                -> MenuId("quit")
//
// A type that appears in unwrap texts provides its own
// `std::string debug_form(const T&)` in its namespace.

#include <string>
#include <string_view>

namespace trellis {

// The quoted form of a UTF-8 text: a double quote, the characters, a double
// quote. `"` and `\` get a backslash; NUL, tab, line feed and carriage return
// become \0 \t \n \r; grapheme-extending and non-printable characters become
// \u{hex}. A byte that is not part of valid UTF-8 becomes \x{hex}.
std::string debug_form(std::string_view text);
inline std::string debug_form(const std::string& text) { return debug_form(std::string_view(text)); }
inline std::string debug_form(const char* text) { return debug_form(std::string_view(text)); }

// A wrapper type's form: the type's name around an already formatted value.
std::string wrapped_debug_form(std::string_view type_name, std::string_view inner);

}  // namespace trellis
