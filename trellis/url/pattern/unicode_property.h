#pragma once
// The Unicode properties that an ECMAScript "\p{...}" may name, looked up in
// ICU's data: General_Category and Script values, Script_Extensions, the
// binary properties ECMAScript lists, and (with the "v" flag) its properties
// of strings. Names must be written exactly as ECMAScript spells them
// (canonical names and aliases, no loose matching).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trellis/url/pattern/code_point_set.h"

namespace trellis::url {

struct UnicodePropertySet {
  CodePointSet code_points;
  std::vector<std::u32string> strings;  // sequences of two or more code points
  bool is_property_of_strings = false;
};

// `name` is the text between the braces of "\p{...}": "L", "Letter",
// "gc=Lu", "Script=Greek", "ASCII_Hex_Digit", "RGI_Emoji". Empty when
// ECMAScript does not know the name.
std::optional<UnicodePropertySet> lookup_unicode_property(std::string_view name);

}  // namespace trellis::url
