#include "trellis/base/content_type.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace trellis {
namespace {

using namespace std::string_view_literals;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

constexpr std::string_view kPng = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv;
constexpr std::string_view kIco = "\0\0\1\0\1\0\x20\x20"sv;
constexpr std::string_view kWoff = "wOFF\0\1\0\0"sv;
constexpr std::string_view kWoff2 = "wOF2\0\1\0\0"sv;
constexpr std::string_view kTrueType = "\0\1\0\0\0\x0b\0\x80"sv;

TEST(DetectFileType, NamesKnownSignaturesAndNothingElse) {
  struct Case {
    std::string_view bytes;
    std::optional<std::string_view> type;
  };
  const Case cases[] = {
      {kPng, "image/png"},
      {kIco, "image/vnd.microsoft.icon"},
      {kWoff, "application/font-woff"},
      {kWoff2, "application/font-woff"},
      {kTrueType, "application/font-sfnt"},
      {"<!DOCTYPE html>\n<html>", "text/html"},
      {"<!doctype HTML><p>", "text/html"},
      {"\xef\xbb\xbf\r\n  <!DOCTYPE html>", "text/html"},
      {"<!DOCTYPE  html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">", "text/html"},
      // Near misses: a signature cut short, a doctype that names something
      // else, HTML without a doctype, plain text, nothing at all.
      {"\x89PNG\r\n"sv, std::nullopt},
      {"\0\0\1"sv, std::nullopt},
      {"\0\0\2\0\1\0"sv, std::nullopt},
      {"<!DOCTYPE htmlx>", std::nullopt},
      {"<!DOCTYPEhtml>", std::nullopt},
      {"<!DOCTYPE html", std::nullopt},
      {"<!DOCTYPE svg>", std::nullopt},
      {"<html><body>", std::nullopt},
      {"Hp3vXa9cLo", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_file_type(bytes_of(c.bytes)), c.type) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(ContentTypeForAsset, BytesFirstThenExtensionThenHtml) {
  struct Case {
    std::string_view path;
    std::string_view bytes;
    std::string_view type;
  };
  const Case cases[] = {
      // Recognised bytes decide, whatever the extension says.
      {"/lib/icon.png", kPng, "image/png"},
      {"/favicon.ico", kIco, "image/vnd.microsoft.icon"},
      {"/fonts/a.woff", kWoff, "application/font-woff"},
      {"/fonts/a.woff2", kWoff2, "application/font-woff"},
      {"/fonts/a.ttf", kTrueType, "application/font-sfnt"},
      {"/demo_index.html", "<!DOCTYPE html><html>", "text/html"},
      {"/picture.txt", kPng, "image/png"},
      // ".svg" is never sniffed: its extension decides even over PNG bytes.
      {"/logo.svg", kPng, "image/svg+xml"},
      {"/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
      // Unrecognised bytes: the extension table, exactly.
      {"/a.css", "body{}", "text/css"},
      {"/a.less", "x", "text/css"},
      {"/a.sass", "x", "text/css"},
      {"/a.styl", "x", "text/css"},
      {"/a.csv", "a,b", "text/csv"},
      {"/baidu_verify_Hp3vXa9cLo.html", "Hp3vXa9cLo", "text/html"},
      {"/broken.ico", "not an icon", "image/vnd.microsoft.icon"},
      {"/lib/detectbrowser.js", "(function(){})()", "text/javascript"},
      {"/a.mjs", "export {}", "text/javascript"},
      {"/manifest.json", "{}", "application/json"},
      {"/a.jsonld", "{}", "application/ld+json"},
      {"/a.mp4", "x", "video/mp4"},
      {"/a.bin", "x", "application/octet-stream"},
      {"/a.rtf", "{\\rtf1}", "application/rtf"},
      {"/m/PhoqKtXaZn.txt", "0123456789abcdef0123456789abcdef", "text/plain"},
      // Case-sensitive: ".JS" and ".Txt" are not in the table.
      {"/A.JS", "x", "text/html"},
      {"/notes.Txt", "x", "text/html"},
      // Unlisted extension, no extension, and an extension taken from the
      // last "." of the whole path even when it lies in a folder name.
      {"/font.woff", "corrupt", "text/html"},
      {"/README", "x", "text/html"},
      {"/v1.2/README", "x", "text/html"},
      {"/archive.json.gz", "x", "text/html"},
      {"/trailing.", "x", "text/html"},
      {"", "", "text/html"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(content_type_for_asset(c.path, bytes_of(c.bytes)), c.type) << c.path;
  }
}

}  // namespace
}  // namespace trellis
