#pragma once
// Content types of served static files: a magic-number detector for the
// formats the front end ships, and the rule that combines it with the
// requested path's extension.
//
//   content_type_for_asset("/lib/icon.png", bytes)      -> "image/png"   (by bytes)
//   content_type_for_asset("/m/PhoqKtXaZn.txt", bytes)  -> "text/plain"  (by extension)

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace trellis {

// The type named by the leading bytes of `bytes`, or absent when no known
// signature matches. Recognised: PNG, ICO, WOFF and WOFF2 (both reported as
// "application/font-woff"), TrueType ("application/font-sfnt") and HTML that
// opens with a document type line.
std::optional<std::string_view> detect_file_type(std::span<const std::uint8_t> bytes);

// The type under which a file is served. A path ending in ".svg" is never
// sniffed (an SVG document has no reliable signature); otherwise a detected
// type wins; otherwise the text after the path's last "." (the whole path
// when it has none) is looked up, exactly and case-sensitively, in a small
// extension table, and anything not in it is served as "text/html".
std::string_view content_type_for_asset(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace trellis
