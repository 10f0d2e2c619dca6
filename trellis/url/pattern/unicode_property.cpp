/*
 * Resolves the text of an ECMAScript "\p{...}" escape to a set of code points and strings from ICU
 * data. lookup_unicode_property splits off "property=value" forms, then tries "Any", "ASCII" and
 * "Assigned", then general category values, then the binary property table, and last the
 * properties of strings. Each value name is checked for exact spelling before ICU is asked to fill
 * a set. apply_property fills the set, read_uset copies it out, and USetHolder closes it. Any ICU
 * failure returns nullopt, the same result as an unknown name.
 */
#include "trellis/url/pattern/unicode_property.h"

#include <unicode/uchar.h>
#include <unicode/uset.h>

#include <array>
#include <memory>

namespace trellis::url {
namespace {

// One spelling pair ECMAScript accepts for an ICU binary property; names are compared with ==, so
// case and underscores must match exactly.
struct BinaryProperty {
  std::string_view name;
  std::string_view alias;  // empty when there is none
  UProperty property;
};

// ECMAScript's table of binary Unicode properties ("Any", "ASCII" and
// "Assigned" are handled apart: they are not ICU properties).
constexpr std::array kBinaryProperties = {
    BinaryProperty{"ASCII_Hex_Digit", "AHex", UCHAR_ASCII_HEX_DIGIT},
    BinaryProperty{"Alphabetic", "Alpha", UCHAR_ALPHABETIC},
    BinaryProperty{"Bidi_Control", "Bidi_C", UCHAR_BIDI_CONTROL},
    BinaryProperty{"Bidi_Mirrored", "Bidi_M", UCHAR_BIDI_MIRRORED},
    BinaryProperty{"Case_Ignorable", "CI", UCHAR_CASE_IGNORABLE},
    BinaryProperty{"Cased", "", UCHAR_CASED},
    BinaryProperty{"Changes_When_Casefolded", "CWCF", UCHAR_CHANGES_WHEN_CASEFOLDED},
    BinaryProperty{"Changes_When_Casemapped", "CWCM", UCHAR_CHANGES_WHEN_CASEMAPPED},
    BinaryProperty{"Changes_When_Lowercased", "CWL", UCHAR_CHANGES_WHEN_LOWERCASED},
    BinaryProperty{"Changes_When_NFKC_Casefolded", "CWKCF", UCHAR_CHANGES_WHEN_NFKC_CASEFOLDED},
    BinaryProperty{"Changes_When_Titlecased", "CWT", UCHAR_CHANGES_WHEN_TITLECASED},
    BinaryProperty{"Changes_When_Uppercased", "CWU", UCHAR_CHANGES_WHEN_UPPERCASED},
    BinaryProperty{"Dash", "", UCHAR_DASH},
    BinaryProperty{"Default_Ignorable_Code_Point", "DI", UCHAR_DEFAULT_IGNORABLE_CODE_POINT},
    BinaryProperty{"Deprecated", "Dep", UCHAR_DEPRECATED},
    BinaryProperty{"Diacritic", "Dia", UCHAR_DIACRITIC},
    BinaryProperty{"Emoji", "", UCHAR_EMOJI},
    BinaryProperty{"Emoji_Component", "EComp", UCHAR_EMOJI_COMPONENT},
    BinaryProperty{"Emoji_Modifier", "EMod", UCHAR_EMOJI_MODIFIER},
    BinaryProperty{"Emoji_Modifier_Base", "EBase", UCHAR_EMOJI_MODIFIER_BASE},
    BinaryProperty{"Emoji_Presentation", "EPres", UCHAR_EMOJI_PRESENTATION},
    BinaryProperty{"Extended_Pictographic", "ExtPict", UCHAR_EXTENDED_PICTOGRAPHIC},
    BinaryProperty{"Extender", "Ext", UCHAR_EXTENDER},
    BinaryProperty{"Grapheme_Base", "Gr_Base", UCHAR_GRAPHEME_BASE},
    BinaryProperty{"Grapheme_Extend", "Gr_Ext", UCHAR_GRAPHEME_EXTEND},
    BinaryProperty{"Hex_Digit", "Hex", UCHAR_HEX_DIGIT},
    BinaryProperty{"IDS_Binary_Operator", "IDSB", UCHAR_IDS_BINARY_OPERATOR},
    BinaryProperty{"IDS_Trinary_Operator", "IDST", UCHAR_IDS_TRINARY_OPERATOR},
    BinaryProperty{"ID_Continue", "IDC", UCHAR_ID_CONTINUE},
    BinaryProperty{"ID_Start", "IDS", UCHAR_ID_START},
    BinaryProperty{"Ideographic", "Ideo", UCHAR_IDEOGRAPHIC},
    BinaryProperty{"Join_Control", "Join_C", UCHAR_JOIN_CONTROL},
    BinaryProperty{"Logical_Order_Exception", "LOE", UCHAR_LOGICAL_ORDER_EXCEPTION},
    BinaryProperty{"Lowercase", "Lower", UCHAR_LOWERCASE},
    BinaryProperty{"Math", "", UCHAR_MATH},
    BinaryProperty{"Noncharacter_Code_Point", "NChar", UCHAR_NONCHARACTER_CODE_POINT},
    BinaryProperty{"Pattern_Syntax", "Pat_Syn", UCHAR_PATTERN_SYNTAX},
    BinaryProperty{"Pattern_White_Space", "Pat_WS", UCHAR_PATTERN_WHITE_SPACE},
    BinaryProperty{"Quotation_Mark", "QMark", UCHAR_QUOTATION_MARK},
    BinaryProperty{"Radical", "", UCHAR_RADICAL},
    BinaryProperty{"Regional_Indicator", "RI", UCHAR_REGIONAL_INDICATOR},
    BinaryProperty{"Sentence_Terminal", "STerm", UCHAR_S_TERM},
    BinaryProperty{"Soft_Dotted", "SD", UCHAR_SOFT_DOTTED},
    BinaryProperty{"Terminal_Punctuation", "Term", UCHAR_TERMINAL_PUNCTUATION},
    BinaryProperty{"Unified_Ideograph", "UIdeo", UCHAR_UNIFIED_IDEOGRAPH},
    BinaryProperty{"Uppercase", "Upper", UCHAR_UPPERCASE},
    BinaryProperty{"Variation_Selector", "VS", UCHAR_VARIATION_SELECTOR},
    BinaryProperty{"White_Space", "space", UCHAR_WHITE_SPACE},
    BinaryProperty{"XID_Continue", "XIDC", UCHAR_XID_CONTINUE},
    BinaryProperty{"XID_Start", "XIDS", UCHAR_XID_START},
};

// The properties of strings of the "v" flag.
constexpr std::array kPropertiesOfStrings = {
    BinaryProperty{"Basic_Emoji", "", UCHAR_BASIC_EMOJI},
    BinaryProperty{"Emoji_Keycap_Sequence", "", UCHAR_EMOJI_KEYCAP_SEQUENCE},
    BinaryProperty{"RGI_Emoji_Modifier_Sequence", "", UCHAR_RGI_EMOJI_MODIFIER_SEQUENCE},
    BinaryProperty{"RGI_Emoji_Flag_Sequence", "", UCHAR_RGI_EMOJI_FLAG_SEQUENCE},
    BinaryProperty{"RGI_Emoji_Tag_Sequence", "", UCHAR_RGI_EMOJI_TAG_SEQUENCE},
    BinaryProperty{"RGI_Emoji_ZWJ_Sequence", "", UCHAR_RGI_EMOJI_ZWJ_SEQUENCE},
    BinaryProperty{"RGI_Emoji", "", UCHAR_RGI_EMOJI},
};

// Deleter for USetHolder, so the set opened in apply_property is closed on every return, including
// the early nullopt returns.
struct USetCloser {
  void operator()(USet* set) const { uset_close(set); }
};
using USetHolder = std::unique_ptr<USet, USetCloser>;

// The members of an ICU set, strings included.
std::optional<UnicodePropertySet> read_uset(const USet* set) {
  UnicodePropertySet result;
  std::vector<CodePointSet::Range> ranges;
  // Each ICU item is either a code point range or a string; the loop sorts the items into `ranges`
  // and `result.strings`.
  const int32_t count = uset_getItemCount(set);
  // Starts with room for 64 UTF-16 units; a longer string item is fetched a second time with a
  // buffer of the size ICU reports.
  std::vector<UChar> buffer(64);
  for (int32_t i = 0; i < count; ++i) {
    UChar32 start = 0;
    UChar32 end = 0;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = uset_getItem(set, i, &start, &end, buffer.data(),
                                  static_cast<int32_t>(buffer.size()), &status);
    // On overflow uset_getItem returns the length it needs, so the buffer is grown to that length
    // plus one spare unit and the status is reset before retrying.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      buffer.resize(static_cast<std::size_t>(length) + 1);
      status = U_ZERO_ERROR;
      length = uset_getItem(set, i, &start, &end, buffer.data(),
                            static_cast<int32_t>(buffer.size()), &status);
    }
    // Any other ICU error, or a failing retry, discards the whole set rather than returning part
    // of it.
    if (U_FAILURE(status)) return std::nullopt;
    // A length of 0 marks a range item, with start and end both inclusive.
    if (length == 0) {
      ranges.emplace_back(static_cast<char32_t>(start), static_cast<char32_t>(end));
      continue;
    }
    std::u32string text;
    // U16_NEXT advances k by one unit, or by two for a surrogate pair, so `text` holds whole code
    // points.
    for (int32_t k = 0; k < length;) {
      UChar32 c = 0;
      U16_NEXT(buffer.data(), k, length, c);
      text += static_cast<char32_t>(c);
    }
    // A string of exactly one code point becomes a one-element range, so `strings` keeps only
    // sequences of two or more code points.
    if (text.size() == 1) {
      ranges.emplace_back(text[0], text[0]);
    } else {
      result.strings.push_back(std::move(text));
    }
  }
  // All ranges are gathered first and the code point set is built once, after every item has been
  // read.
  result.code_points = CodePointSet::from_ranges(std::move(ranges));
  return result;
}

// Fills an empty ICU set with everything whose `property` has `value`; binary properties and
// properties of strings pass 1 for "true".
std::optional<UnicodePropertySet> apply_property(UProperty property, int32_t value) {
  USetHolder set(uset_openEmpty());
  UErrorCode status = U_ZERO_ERROR;
  uset_applyIntPropertyValue(set.get(), property, value, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return read_uset(set.get());
}

// The value of `property` that `value_name` names exactly (ICU's own lookup
// ignores case and underscores; ECMAScript does not).
std::optional<int32_t> exact_property_value(UProperty property, std::string_view value_name) {
  // Copied into a std::string because the ICU lookup takes a NUL-terminated name.
  const std::string name(value_name);
  const int32_t value = u_getPropertyValueEnum(property, name.c_str());
  if (value == UCHAR_INVALID_CODE) return std::nullopt;
  // ICU found the value by loose matching, so it is accepted only if one of its names (choices 0
  // to 7; a missing choice yields null) equals `name` byte for byte. For example, a loose match on
  // "lu" finds no alias spelled "lu" and returns nullopt.
  for (int choice = 0; choice < 8; ++choice) {
    const char* alias =
        u_getPropertyValueName(property, value, static_cast<UPropertyNameChoice>(choice));
    if (alias != nullptr && name == alias) return value;
  }
  return std::nullopt;
}

// Uses the mask form of General_Category so that group values such as "L" select all of their
// subcategories, and single values such as "Lu" select one.
std::optional<UnicodePropertySet> general_category(std::string_view value_name) {
  const auto mask = exact_property_value(UCHAR_GENERAL_CATEGORY_MASK, value_name);
  if (!mask) return std::nullopt;
  return apply_property(UCHAR_GENERAL_CATEGORY_MASK, *mask);
}

}  // namespace

// The order of checks decides which meaning a name gets: "property=value" forms first, then the
// three special names, then general category values, then binary properties, then properties of
// strings.
std::optional<UnicodePropertySet> lookup_unicode_property(std::string_view name) {
  const std::size_t equals = name.find('=');
  if (equals != std::string_view::npos) {
    const std::string_view property = name.substr(0, equals);
    const std::string_view value = name.substr(equals + 1);
    if (property == "General_Category" || property == "gc") return general_category(value);
    // Script and Script_Extensions share value names, so the value is resolved under UCHAR_SCRIPT
    // and applied to whichever property was named. For example, "scx=Greek" selects code points
    // whose script extensions include Greek.
    const bool script = property == "Script" || property == "sc";
    const bool extensions = property == "Script_Extensions" || property == "scx";
    // Any other property name before "=" is unknown.
    if (!script && !extensions) return std::nullopt;
    const auto code = exact_property_value(UCHAR_SCRIPT, value);
    if (!code) return std::nullopt;
    return apply_property(script ? UCHAR_SCRIPT : UCHAR_SCRIPT_EXTENSIONS, *code);
  }
  // "Any" covers every code point, "ASCII" covers 0 through 0x7F, and neither contains strings.
  if (name == "Any") return UnicodePropertySet{CodePointSet::all(), {}, false};
  if (name == "ASCII") return UnicodePropertySet{CodePointSet::range(0, 0x7F), {}, false};
  if (name == "Assigned") {
    // "Assigned" is built as the complement of the unassigned category Cn.
    auto unassigned = general_category("Cn");
    if (!unassigned) return std::nullopt;
    return UnicodePropertySet{unassigned->code_points.complemented(), {}, false};
  }
  // A bare general category value such as "L" or "Letter" is accepted without "gc=", and is tried
  // before any binary property name.
  if (auto category = general_category(name)) return category;
  for (const BinaryProperty& entry : kBinaryProperties) {
    // The emptiness check stops an empty `name` from matching entries that have no alias.
    if (name == entry.name || (!entry.alias.empty() && name == entry.alias)) {
      return apply_property(entry.property, 1);
    }
  }
  // Properties of strings are matched only by their full name; the flag records that the result
  // may hold multi-code-point strings.
  for (const BinaryProperty& entry : kPropertiesOfStrings) {
    if (name == entry.name) {
      auto set = apply_property(entry.property, 1);
      if (set) set->is_property_of_strings = true;
      return set;
    }
  }
  // A name found in none of the steps above is unknown.
  return std::nullopt;
}

}  // namespace trellis::url
