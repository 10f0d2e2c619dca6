/*
 * Picks the content type for a served file. detect_file_type compares the file's leading bytes
 * with a short signature table, then looks for an HTML document type line. content_type_for_asset
 * takes that sniffed answer, except for ".svg" paths, and otherwise looks up the path's last
 * extension in a fixed table, with a default for anything unlisted. Both tables are constexpr
 * arrays searched in order, so the first matching entry wins, and no state is kept between calls.
 */
#include "trellis/base/content_type.h"

#include <algorithm>
#include <array>

#include "trellis/base/ascii.h"

namespace trellis {
namespace {

struct Signature {
  std::string_view leading_bytes;
  std::string_view content_type;
};

using namespace std::string_view_literals;

// Searched front to back, and the first entry whose bytes begin the file wins. A file shorter than
// an entry cannot match it, because starts_with needs the whole entry, so empty input matches
// nothing.
constexpr std::array kSignatures = {
    Signature{"\x89PNG\r\n\x1a\n"sv, "image/png"},
    Signature{"\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    Signature{"wOFF"sv, "application/font-woff"},
    Signature{"wOF2"sv, "application/font-woff"},
    Signature{"\x00\x01\x00\x00"sv, "application/font-sfnt"},
};

struct ExtensionType {
  std::string_view extension;
  std::string_view content_type;
};

constexpr std::array kExtensionTypes = {
    ExtensionType{"css", "text/css"},
    ExtensionType{"less", "text/css"},
    ExtensionType{"sass", "text/css"},
    ExtensionType{"styl", "text/css"},
    ExtensionType{"csv", "text/csv"},
    ExtensionType{"html", "text/html"},
    ExtensionType{"ico", "image/vnd.microsoft.icon"},
    ExtensionType{"js", "text/javascript"},
    ExtensionType{"mjs", "text/javascript"},
    ExtensionType{"json", "application/json"},
    ExtensionType{"jsonld", "application/ld+json"},
    ExtensionType{"mp4", "video/mp4"},
    ExtensionType{"bin", "application/octet-stream"},
    ExtensionType{"rtf", "application/rtf"},
    ExtensionType{"svg", "image/svg+xml"},
    ExtensionType{"txt", "text/plain"},
};

// Any extension not in kExtensionTypes gets this type. For example, "/a/readme" has no dot, so the
// whole path is the extension, it is not listed, and the result is "text/html".
constexpr std::string_view kUnlistedExtensionType = "text/html";

// Views the bytes as chars without copying, so the view is valid only while the caller's span is.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool is_ascii_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Consumes `word` from the front of `text`, ignoring ASCII case.
bool consume_ascii_case_insensitive(std::string_view& text, std::string_view word) {
  // Only the text side is lowered, so `word` must be passed in lower case.
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (ascii_lower(text[i]) != word[i]) return false;
  }
  text.remove_prefix(word.size());
  return true;
}

void skip_whitespace(std::string_view& text) {
  while (!text.empty() && is_ascii_whitespace(text.front())) text.remove_prefix(1);
}

// "<!DOCTYPE html" in any letter case, after an optional byte-order mark and
// leading whitespace, and ended by whitespace or ">".
bool opens_with_html_doctype(std::string_view text) {
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  skip_whitespace(text);
  if (!consume_ascii_case_insensitive(text, "<!doctype")) return false;
  // At least one whitespace byte must separate the two words, so "<!doctypehtml" is rejected.
  if (text.empty() || !is_ascii_whitespace(text.front())) return false;
  skip_whitespace(text);
  if (!consume_ascii_case_insensitive(text, "html")) return false;
  // A terminator must follow "html": text that ends right after it, or "<!DOCTYPE htmlx", is
  // rejected.
  return !text.empty() && (text.front() == '>' || is_ascii_whitespace(text.front()));
}

}  // namespace

std::optional<std::string_view> detect_file_type(std::span<const std::uint8_t> bytes) {
  const std::string_view text = as_text(bytes);
  for (const Signature& signature : kSignatures) {
    if (text.starts_with(signature.leading_bytes)) return signature.content_type;
  }
  if (opens_with_html_doctype(text)) return "text/html";
  return std::nullopt;
}

std::string_view content_type_for_asset(std::string_view path, std::span<const std::uint8_t> bytes) {
  // ends_with is case-sensitive, so "x.SVG" is still sniffed.
  if (!path.ends_with(".svg")) {
    if (std::optional<std::string_view> detected = detect_file_type(bytes)) return *detected;
  }
  const std::size_t dot = path.rfind('.');
  // For example, "/lib/app.min.js" splits at the last dot to give "js", which maps to
  // "text/javascript". "/dir.v2/file" gives "v2/file", which is unlisted, so it maps to
  // "text/html".
  const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
  const auto* match = std::find_if(kExtensionTypes.begin(), kExtensionTypes.end(),
                                   [extension](const ExtensionType& e) { return e.extension == extension; });
  return match == kExtensionTypes.end() ? kUnlistedExtensionType : match->content_type;
}

}  // namespace trellis
