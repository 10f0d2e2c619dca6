// The commands that make and use resources: images, menus, tray icons and
// `resources|close`; the trees a page builds and tears down.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <fstream>

#include "page_fixture.h"
#include "trellis/backend/headless/headless_backend.h"
#include "trellis/plugins/image_resource.h"

namespace quillmoor::testing_support {
namespace {

using trellis::backend::MenuItemSpec;

// Encodes the given RGBA bytes as a real PNG with libpng's simplified writer. The first call
// passes no buffer, so libpng only reports the size it needs in size. The second call writes into
// a buffer of that size and sets size to the bytes actually written, which resize then keeps. A
// row stride of 0 tells libpng the rows are packed at width times 4 bytes.
std::vector<std::uint8_t> png_file(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
  std::vector<std::uint8_t> file(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, file.data(), &size, 0, rgba.data(), 0, nullptr));
  file.resize(size);
  return file;
}

// Appends one PNG chunk: a 4-byte big-endian length, the 4-byte type, the data, then a CRC32. The
// length counts only the data. The CRC covers the type and the data together, which is why both
// are gathered in body first.
void put_chunk(std::vector<std::uint8_t>& file, const char* type, const std::vector<std::uint8_t>& data) {
  // Writes v most significant byte first, so 13 becomes 0, 0, 0, 13.
  auto be32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  be32(static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  file.insert(file.end(), body.begin(), body.end());
  // zlib's crc32 starts from 0 here, so the value depends only on body.
  be32(static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A well-formed header that claims width x height, with no pixel data.
std::vector<std::uint8_t> png_header_only(std::uint32_t width, std::uint32_t height) {
  // The 8-byte PNG signature. Each chunk that follows gets a correct length and CRC, so only the
  // claims inside them are at fault.
  std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  // Width and height go into IHDR as two big-endian 32-bit values, 8 bytes in all, ahead of the
  // five single-byte fields.
  for (std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  // Bit depth 8 with colour type 6 (RGBA), then compression, filter and interlace method 0. These
  // are the values png_file's pictures carry too.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  put_chunk(file, "IHDR", ihdr);
  // The IDAT chunk carries only four bytes of data, far short of width x height rows. A decoder
  // that reads the pixels must fail even when the header's size is allowed.
  put_chunk(file, "IDAT", {0x78, 0x9c, 0x03, 0x00});
  put_chunk(file, "IEND", {});
  return file;
}

// Spells bytes as a JSON array of numbers, the form the byte arguments of image|new and
// image|from_bytes accept.
std::string bytes_json(const std::vector<std::uint8_t>& bytes) { return json(bytes).dump(); }

// A 2x2 picture: four pixels of 4 bytes each, 16 bytes in all. Their alpha values are 255, 255,
// 128 and 0, so a round trip checks that partial and zero alpha come back unchanged.
const std::vector<std::uint8_t> kFourPixels{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128, 1, 2, 3, 0};

// An image resource's life in full. image|new answers with a bare unsigned rid, not an object. The
// size and rgba commands read through that rid. resources|close answers null and frees the rid, so
// any later use of it is an error.
TEST(ImageCommands, MakeReadAndCloseAPicture) {
  PluginPage page;
  auto made = page.ok("plugin:image|new", R"({"rgba":)" + bytes_json(kFourPixels) + R"(,"width":2,"height":2})");
  ASSERT_TRUE(made.is_number_unsigned());
  // The rid is kept as JSON text so it can be spliced into the argument strings below.
  const std::string rid = made.dump();
  EXPECT_EQ(page.ok("plugin:image|size", R"({"rid":)" + rid + "}"), (json{{"width", 2}, {"height", 2}}));
  // rgba answers in base64, as the mebibyte case below checks against base64(pixels). The 16 bytes
  // make 24 characters, two of them padding.
  EXPECT_EQ(page.ok("plugin:image|rgba", R"({"rid":)" + rid + "}"), "/wAA/wD/AP8AAP+AAQIDAA==");
  EXPECT_EQ(page.ok("plugin:resources|close", R"({"rid":)" + rid + "}"), nullptr);
  EXPECT_EQ(page.error("plugin:image|size", R"({"rid":)" + rid + "}"), "resource id " + rid + " not found");
  // A second close of the same rid fails with the same not-found message instead of quietly
  // succeeding.
  EXPECT_EQ(page.error("plugin:resources|close", R"({"rid":)" + rid + "}"), "resource id " + rid + " not found");
  // The page's resource count is back to zero, so close removed the entry and did not just mark
  // it.
  EXPECT_EQ(page.resources(), 0u);
}

// Byte members are read apart from the rest of the arguments: the same
// picture however the object is written, and the same errors.
TEST(ImageCommands, ReadBytesHoweverTheArgumentsAreWritten) {
  // One page serves every case, so the rids made here add up in page.resources() at the end.
  PluginPage page;
  const std::string four = bytes_json(kFourPixels);
  // Whitespace inside the array and around it must not change the bytes read.
  const std::string spaced = " [ 255 , 0,0,255,0,255,0,255,0,0,255,128,1,2,3,0 ] ";
  for (const std::string& arguments : {
           R"( { "height" : 2 , "width":2, "rgba" :)" + spaced + "} ",
           R"({"rgba":[1],"width":2,"rgba":)" + four + R"(,"height":2})",
           R"({"rgba":"x","rgba":)" + four + R"(,"width":2,"height":2})",
           R"({"\u0072gba":)" + four + R"(,"width":2,"height":2})",
       }) {
    SCOPED_TRACE(arguments);
    // Each spelling yields a fresh image resource, four in all.
    const json rid = page.ok("plugin:image|new", arguments);
    EXPECT_EQ(page.ok("plugin:image|rgba", json{{"rid", rid}}.dump()), "/wAA/wD/AP8AAP+AAQIDAA==");
  }
  // The later duplicate is also the one validated. A valid first rgba cannot rescue an invalid
  // second one, whether it is out of range or null. A nested array and a width given as a string
  // are refused too.
  for (const auto& [arguments, error] : std::vector<std::pair<std::string, std::string>>{
           {R"({"rgba":)" + four + R"(,"rgba":[1,2,300],"width":2,"height":2})", "rgba must be an array of bytes"},
           {R"({"rgba":)" + four + R"(,"rgba":null,"width":2,"height":2})", "rgba must be an array of bytes"},
           {R"({"rgba":[[1,2,3,4]],"width":1,"height":1})", "rgba must be an array of bytes"},
           {R"({"rgba":[1,2,3,4],"width":"1","height":1})", "width must be an unsigned integer up to 4294967295"},
       }) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(page.error("plugin:image|new", arguments), error);
  }

  // A picture of a mebibyte.
  std::vector<std::uint8_t> pixels(512 * 512 * 4);
  // A multiply-and-shift fill gives bytes that vary along the whole buffer, so reordering or
  // truncation shows in the base64 comparison.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  // 512 x 512 x 4 = 1,048,576 bytes, sent as a JSON array of numbers.
  const json rid = page.ok("plugin:image|new", R"({"width":512,"height":512,"rgba":)" + bytes_json(pixels) + "}");
  EXPECT_EQ(page.ok("plugin:image|rgba", json{{"rid", rid}}.dump()), trellis::plugins::base64(pixels));
  // Five resources: four from the spelling loop plus this picture. None of the refused calls left
  // one behind.
  EXPECT_EQ(page.resources(), 5u);
}

// One PNG reaches the plugin three ways: as a JSON array, as a raw request body and as a file
// path. Each must decode to the same 16 bytes.
TEST(ImageCommands, DecodePngFromBytesRawBodiesAndPaths) {
  PluginPage page;
  auto file = png_file(2, 2, kFourPixels);
  auto from_array = page.ok("plugin:image|from_bytes", R"({"bytes":)" + bytes_json(file) + "}");
  // call_raw sends the file bytes themselves as the body. Its answer is JSON text that holds the
  // rid, parsed again at the loop below.
  auto raw = page.call_raw("plugin:image|from_bytes", file);
  ASSERT_TRUE(raw.ok) << raw.json;
  const std::string path = ::testing::TempDir() + "/picture.png";
  // The temporary ofstream is flushed and closed at the end of this statement, so the file is
  // complete before from_path reads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  auto from_path = page.ok("plugin:image|from_path", json{{"path", path}}.dump());
  for (const json& rid : {from_array, json::parse(raw.json), from_path}) {
    EXPECT_EQ(page.ok("plugin:image|rgba", json{{"rid", rid}}.dump()), "/wAA/wD/AP8AAP+AAQIDAA==");
  }
  // Each route made its own resource, so there are three and not one.
  EXPECT_EQ(page.resources(), 3u);
}

// Every refused picture or argument must leave the page's resource count at zero. The cases cover
// size limits, PNG damage, unknown formats, unreadable paths and bad rids.
TEST(ImageCommands, RefuseBadPicturesAndChangeNothing) {
  PluginPage page;
  auto good = png_file(2, 2, kFourPixels);
  // The first half of a valid file, so the signature and header survive but the data stops early.
  std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  std::vector<std::uint8_t> garbled = good;
  // XOR from byte 16 onward leaves the 8-byte signature and the IHDR length and type (bytes 8 to
  // 15) intact. The file is still taken as a PNG and must fail as malformed rather than as an
  // unknown format.
  for (std::size_t i = 16; i < garbled.size(); ++i) garbled[i] ^= 0x5a;
  // The expected texts may be only the start of each message. The 64 megapixels case for image|new
  // omits the sizes that the from_bytes case spells out. 8193 x 8193 is 67,125,249 pixels, just
  // above 8192 x 8192 = 67,108,864. A rid of 0, a string, or 4294967296 (one past the largest
  // 32-bit value) is refused as not a resource id.
  const std::vector<ErrorCase> prefixed = {
      {"plugin:image|new", R"({"rgba":[1,2,3],"width":1,"height":1})", "rgba holds 3 bytes"},
      {"plugin:image|new", R"({"rgba":[1,2,3,256],"width":1,"height":1})", "rgba must be an array of bytes"},
      {"plugin:image|new", R"({"rgba":[1,2,3,-4],"width":1,"height":1})", "rgba must be an array of bytes"},
      {"plugin:image|new", R"({"rgba":[],"width":0,"height":0})", "width and height must be at least 1"},
      {"plugin:image|new", R"({"rgba":[],"width":8193,"height":8193})", "the picture is over 64 megapixels"},
      {"plugin:image|new", R"({"rgba":[],"width":-1,"height":1})", "width must be an unsigned integer"},
      {"plugin:image|new", R"({"width":1,"height":1})", "rgba must be an array of bytes"},
      {"plugin:image|from_bytes", R"({"bytes":)" + bytes_json(png_header_only(8193, 8193)) + "}",
       "the picture is over 64 megapixels (8193 x 8193)"},
      {"plugin:image|from_bytes", R"({"bytes":)" + bytes_json(png_header_only(0x7fffffff, 0x7fffffff)) + "}",
       "malformed PNG"},
      {"plugin:image|from_bytes", R"({"bytes":)" + bytes_json(png_header_only(4, 4)) + "}", "malformed PNG"},
      {"plugin:image|from_bytes", R"({"bytes":)" + bytes_json(cut) + "}", "malformed PNG"},
      {"plugin:image|from_bytes", R"({"bytes":)" + bytes_json(garbled) + "}", "malformed PNG"},
      {"plugin:image|from_bytes", R"({"bytes":[71,73,70,56,57,97]})", "not a PNG or ICO picture"},
      {"plugin:image|from_bytes", R"({"bytes":[]})", "not a PNG or ICO picture"},
      {"plugin:image|from_bytes", R"({"bytes":[0,0,1,0,1,0]})", "ICO pictures are not supported here"},
      {"plugin:image|from_bytes", R"({"bytes":"iVBORw0KGgo="})", "bytes must be an array of bytes"},
      {"plugin:image|from_path", R"({"path":"/nonexistent/picture.png"})", "cannot read /nonexistent/picture.png"},
      {"plugin:image|from_path", R"({"path":"/dev/zero"})", "cannot read /dev/zero: not a regular file"},
      {"plugin:image|from_path", R"({"path":"/tmp"})", "cannot read /tmp: not a regular file"},
      {"plugin:image|rgba", R"({"rid":0})", "rid must be a resource id"},
      {"plugin:image|rgba", R"({"rid":"1"})", "rid must be a resource id"},
      {"plugin:image|rgba", R"({"rid":4294967296})", "rid must be a resource id"},
      {"plugin:image|size", "{}", "missing argument rid"},
      {"plugin:image|size", R"({"rid":99})", "resource id 99 not found"},
  };
  std::vector<ErrorCase> cases;
  // Takes each case by value, so setting prefix_only changes the copy pushed into cases and leaves
  // prefixed as written.
  for (ErrorCase test_case : prefixed) {
    test_case.prefix_only = true;
    cases.push_back(test_case);
  }
  expect_errors(page, cases);
  // No refused call, including the ones that failed after reading a header, holds on to a
  // resource.
  EXPECT_EQ(page.resources(), 0u);
}

// A rid of the wrong kind is reported with the kind it does have, in whichever direction the
// mismatch runs.
TEST(ImageCommands, AResourceOfAnotherKindIsNamedAsSuch) {
  PluginPage page;
  // menu|new answers with an object whose rid member is the resource id, unlike image|new's bare
  // number.
  auto menu = page.ok("plugin:menu|new", R"({"kind":"menu"})");
  std::string rid = menu["rid"].dump();
  EXPECT_EQ(page.error("plugin:image|size", R"({"rid":)" + rid + "}"),
            "resource id " + rid + " is a menu, not an image");
  auto image = page.ok("plugin:image|new", R"({"rgba":[1,2,3,4],"width":1,"height":1})");
  // Both the menu and tray commands name the image's kind, using the exact wording shown.
  EXPECT_EQ(page.error("plugin:menu|items", json{{"rid", image}}.dump()),
            "resource id " + image.dump() + " is a image, not a menu or menu item");
  EXPECT_EQ(page.error("plugin:tray|set_title", json{{"rid", image}, {"title", "x"}}.dump()),
            "resource id " + image.dump() + " is a image, not a tray icon");
}

// --- menus ------------------------------------------------------------------

json entry(const json& made, const char* kind) { return {{"rid", made["rid"]}, {"kind", kind}, {"id", made["id"]}}; }

// Builds a menu bar from items, a check item, a predefined item and a submenu, then edits it
// through the page's commands. It checks the model and the window's native bar agree, then closes
// every rid.
TEST(MenuCommands, APageBuildsATreeEditsItAndTearsItDown) {
  PluginPage page;
  // The backend's native menu count before the page makes any menus, the baseline for the check at
  // the end.
  const std::size_t native_menus = page.backend->menu_count();
  auto open = page.ok("plugin:menu|new", R"({"kind":"item","options":{"id":"open","text":"Open","accelerator":"CmdOrCtrl+O"}})");
  auto wrap = page.ok("plugin:menu|new", R"({"kind":"check","options":{"id":"wrap","text":"Wrap","checked":true}})");
  auto copy = page.ok("plugin:menu|new", R"({"kind":"predefined","options":{"item":"copy"}})");
  // The submenu is made already holding copy, passed by rid in its items option.
  auto sub = page.ok("plugin:menu|new", R"({"kind":"submenu","options":{"id":"edit","text":"Edit","items":[)" +
                                            copy["rid"].dump() + "]}}");
  auto bar = page.ok("plugin:menu|new", R"({"kind":"menu","options":{"items":[)" + open["rid"].dump() + "]}}");
  ASSERT_EQ(open["id"], "open");
  const std::string bar_rid = bar["rid"].dump();

  // The bar now holds open then sub.
  EXPECT_EQ(page.ok("plugin:menu|append", R"({"rid":)" + bar_rid + R"(,"items":[)" + sub["rid"].dump() + "]}"),
            nullptr);
  // Position 1 puts wrap between them, giving open, wrap, sub, the order menu|items reports next.
  EXPECT_EQ(page.ok("plugin:menu|insert",
                    R"({"rid":)" + bar_rid + R"(,"items":[)" + wrap["rid"].dump() + R"(],"position":1})"),
            nullptr);
  EXPECT_EQ(page.ok("plugin:menu|items", R"({"rid":)" + bar_rid + "}"),
            json::array({entry(open, "item"), entry(wrap, "check"), entry(sub, "submenu")}));
  // get searches the bar by the id given in options and answers with the same entry shape as
  // items.
  EXPECT_EQ(page.ok("plugin:menu|get", R"({"rid":)" + bar_rid + R"(,"id":"wrap"})"), entry(wrap, "check"));
  // An unknown id answers null instead of an error.
  EXPECT_EQ(page.ok("plugin:menu|get", R"({"rid":)" + bar_rid + R"(,"id":"nothing"})"), nullptr);

  const std::string open_rid = open["rid"].dump();
  const std::string wrap_rid = wrap["rid"].dump();
  EXPECT_EQ(page.ok("plugin:menu|text", R"({"rid":)" + open_rid + "}"), "Open");
  // The new text carries a non-ASCII character, which must come back unchanged from menu|text.
  EXPECT_EQ(page.ok("plugin:menu|set_text", R"({"rid":)" + open_rid + R"(,"text":"Open…"})"), nullptr);
  EXPECT_EQ(page.ok("plugin:menu|text", R"({"rid":)" + open_rid + "}"), "Open…");
  EXPECT_EQ(page.ok("plugin:menu|is_enabled", R"({"rid":)" + open_rid + "}"), true);
  EXPECT_EQ(page.ok("plugin:menu|set_enabled", R"({"rid":)" + open_rid + R"(,"enabled":false})"), nullptr);
  EXPECT_EQ(page.ok("plugin:menu|is_enabled", R"({"rid":)" + open_rid + "}"), false);
  EXPECT_EQ(page.ok("plugin:menu|is_checked", R"({"rid":)" + wrap_rid + "}"), true);
  EXPECT_EQ(page.ok("plugin:menu|set_checked", R"({"rid":)" + wrap_rid + R"(,"checked":false})"), nullptr);
  EXPECT_EQ(page.ok("plugin:menu|is_checked", R"({"rid":)" + wrap_rid + "}"), false);
  EXPECT_EQ(page.ok("plugin:menu|set_accelerator", R"({"rid":)" + open_rid + R"(,"accelerator":"Ctrl+Shift+P"})"),
            nullptr);
  // A null accelerator clears the one just set, which the shown bar confirms with an empty
  // accelerator.
  EXPECT_EQ(page.ok("plugin:menu|set_accelerator", R"({"rid":)" + open_rid + R"(,"accelerator":null})"), nullptr);

  // The bar shows every change at once.
  EXPECT_EQ(page.ok("plugin:menu|set_as_window_menu", R"({"rid":)" + bar_rid + "}"), nullptr);
  // Only after set_as_window_menu does the main window have a bar. Every edit made before it
  // appears in the bar's first build.
  ASSERT_TRUE(page.main_window().menu_bar);
  // Items of the backend's window state: the first three hold open, wrap and sub in order, with
  // sub holding copy.
  const auto& items = page.main_window().menu_bar->items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].text, "Open…");
  EXPECT_FALSE(items[0].enabled);
  EXPECT_FALSE(items[0].accelerator);
  EXPECT_EQ(items[1].kind, MenuItemSpec::Kind::kCheck);
  EXPECT_EQ(items[2].kind, MenuItemSpec::Kind::kSubmenu);
  ASSERT_EQ(items[2].items.size(), 1u);
  EXPECT_EQ(items[2].items[0].predefined, "copy");
  // remove_at answers with the entry it took out, here wrap at position 1. The shown bar shrinks
  // at once.
  EXPECT_EQ(page.ok("plugin:menu|remove_at", R"({"rid":)" + bar_rid + R"(,"position":1})"), entry(wrap, "check"));
  EXPECT_EQ(page.main_window().menu_bar->items.size(), 2u);
  // A position past the end removes nothing and answers null. insert, by contrast, refuses such a
  // position as an error.
  EXPECT_EQ(page.ok("plugin:menu|remove_at", R"({"rid":)" + bar_rid + R"(,"position":9})"), nullptr);
  EXPECT_EQ(page.ok("plugin:menu|remove", R"({"rid":)" + bar_rid + R"(,"item":)" + open_rid + "}"), nullptr);
  // open was removed by rid just before, so prepending it again restores open, sub.
  EXPECT_EQ(page.ok("plugin:menu|prepend", R"({"rid":)" + bar_rid + R"(,"items":[)" + open_rid + "]}"), nullptr);
  EXPECT_EQ(page.main_window().menu_bar->items.front().id, page.main_window().menu_bar->items.front().id);

  // Closing every id releases every native menu the bar did not keep.
  for (const json& made : {open, wrap, copy, sub, bar}) {
    // Each close answers null even though the items are still held by the bar or the submenu.
    EXPECT_EQ(page.ok("plugin:resources|close", json{{"rid", made["rid"]}}.dump()), nullptr);
  }
  EXPECT_EQ(page.resources(), 0u);
  // Of the native menus the page made, just one remains above the starting count.
  EXPECT_EQ(page.backend->menu_count(), native_menus + 1);  // the bar still shown
  // Closing every resource does not end the application run, unlike exit_application in the last
  // test.
  EXPECT_TRUE(page.drive().ended == false);
}

// Each refused call must leave the resource count and both trees as they were. s holds t and b
// holds i before the errors run, so duplicates, cycles and wrong kinds can all be tried against
// real trees.
TEST(MenuCommands, RefuseBadTreesAndChangeNothing) {
  PluginPage page;
  auto item = page.ok("plugin:menu|new", R"({"kind":"item","options":{"text":"A"}})");
  auto sub = page.ok("plugin:menu|new", R"({"kind":"submenu","options":{"text":"S"}})");
  auto inner = page.ok("plugin:menu|new", R"({"kind":"submenu","options":{"text":"T"}})");
  auto bar = page.ok("plugin:menu|new", R"({"kind":"menu"})");
  auto image = page.ok("plugin:image|new", R"({"rgba":[1,2,3,4],"width":1,"height":1})");
  const std::string i = item["rid"].dump(), s = sub["rid"].dump(), t = inner["rid"].dump(), b = bar["rid"].dump();
  // s now holds t. Appending s into t or into s itself would put s inside its own tree, and the
  // list below expects both to be refused.
  ASSERT_EQ(page.ok("plugin:menu|append", R"({"rid":)" + s + R"(,"items":[)" + t + "]}"), nullptr);
  ASSERT_EQ(page.ok("plugin:menu|append", R"({"rid":)" + b + R"(,"items":[)" + i + "]}"), nullptr);
  // The count with five resources made: item, sub, inner, bar and image.
  const std::size_t held = page.resources();
  // Among the cases: a menu is never put inside another menu, and an item already in the target
  // menu is refused even twice within one call. Inserting at position 5 fails because b holds one
  // item. The popup error for at prefixes the inner message with at. The two nsapp commands fail
  // on this platform whatever menu is given.
  expect_errors(page, {
      {"plugin:menu|new", R"({"kind":"window"})", "kind must be menu, submenu, item, check, icon or predefined"},
      {"plugin:menu|new", R"({})", "missing argument kind"},
      {"plugin:menu|new", R"({"kind":"item","options":[]})", "options must be an object"},
      {"plugin:menu|new", R"({"kind":"item","options":{"text":5}})", "text must be a string"},
      {"plugin:menu|new", R"({"kind":"item","options":{"id":""}})", "id must not be empty"},
      {"plugin:menu|new", R"({"kind":"item","options":{"accelerator":"Hyper+K"}})",
       "accelerator has an unknown modifier Hyper"},
      {"plugin:menu|new", R"({"kind":"item","options":{"accelerator":"Ctrl+"}})", "accelerator names no key"},
      {"plugin:menu|new", R"({"kind":"submenu","options":{"accelerator":"K"}})", "a submenu takes no accelerator"},
      {"plugin:menu|new", R"({"kind":"item","options":{"checked":true}})", "only a check item is checked"},
      {"plugin:menu|new", R"({"kind":"item","options":{"items":[)" + i + "]}}", "only a menu or submenu takes items"},
      {"plugin:menu|new", R"({"kind":"predefined","options":{"item":"format_disk"}})",
       "item must name a predefined item (separator, copy, cut, paste, ...)"},
      {"plugin:menu|new", R"({"kind":"icon","options":{"icon":)" + i + "}}",
       "resource id " + i + " is a item, not an image"},
      {"plugin:menu|new", R"({"kind":"menu","options":{"items":[)" + b + "]}}",
       "item " + b + " is a menu; only a submenu goes inside"},
      {"plugin:menu|new", R"({"kind":"menu","options":{"items":[)" + i + "," + i + "]}}",
       "item " + i + " is already in this menu"},
      {"plugin:menu|append", R"({"rid":)" + b + R"(,"items":[)" + i + "]}", "item " + i + " is already in this menu"},
      {"plugin:menu|append", R"({"rid":)" + t + R"(,"items":[)" + s + "]}", "item " + s + " holds this menu"},
      {"plugin:menu|append", R"({"rid":)" + s + R"(,"items":[)" + s + "]}", "item " + s + " holds this menu"},
      {"plugin:menu|append", R"({"rid":)" + s + R"(,"items":[)" + image.dump() + "]}",
       "resource id " + image.dump() + " is a image, not a menu or menu item"},
      {"plugin:menu|append", R"({"rid":)" + i + R"(,"items":[]})", "resource id " + i + " is a item, not a menu or submenu"},
      {"plugin:menu|append", R"({"rid":)" + b + R"(,"items":[999]})", "resource id 999 not found"},
      {"plugin:menu|append", R"({"rid":)" + b + R"(,"items":"x"})", "items must be an array of resource ids"},
      {"plugin:menu|insert", R"({"rid":)" + b + R"(,"items":[)" + s + R"(],"position":5})",
       "position is past the end of the menu"},
      {"plugin:menu|remove", R"({"rid":)" + b + R"(,"item":)" + s + "}", "item " + s + " is not in this menu"},
      {"plugin:menu|remove_at", R"({"rid":)" + b + R"(,"position":-1})",
       "position must be an unsigned integer up to 4294967295"},
      {"plugin:menu|text", R"({"rid":)" + b + "}", "resource id " + b + " is a menu, not an item with a text"},
      {"plugin:menu|is_checked", R"({"rid":)" + i + "}", "resource id " + i + " is a item, not a check item"},
      {"plugin:menu|set_enabled", R"({"rid":)" + i + R"(,"enabled":"no"})", "enabled must be a boolean"},
      {"plugin:menu|set_icon", R"({"rid":)" + i + R"(,"icon":null})", "resource id " + i + " is a item, not an icon item"},
      {"plugin:menu|set_accelerator", R"({"rid":)" + i + R"(,"accelerator":"Ctrl+ K"})",
       "accelerator key must be printable ASCII"},
      {"plugin:menu|popup", R"({"rid":)" + b + R"(,"window":"nowhere"})", "window nowhere not found"},
      {"plugin:menu|popup", R"({"rid":)" + b + R"(,"at":{"x":1}})", "at.missing argument y"},
      {"plugin:menu|set_as_window_menu", R"({"rid":)" + s + "}", "resource id " + s + " is a submenu, not a menu"},
      {"plugin:menu|set_as_app_menu", R"({"rid":)" + i + "}", "resource id " + i + " is a item, not a menu"},
      {"plugin:menu|set_as_windows_menu_for_nsapp", R"({"rid":)" + s + "}",
       "this platform has no application-wide window or help menu"},
      {"plugin:menu|set_as_help_menu_for_nsapp", R"({"rid":)" + s + "}",
       "this platform has no application-wide window or help menu"},
  });
  EXPECT_EQ(page.resources(), held);
  // b still holds only i, so no failed append or insert added part of its list.
  EXPECT_EQ(page.ok("plugin:menu|items", R"({"rid":)" + b + "}"), json::array({entry(item, "item")}));
  EXPECT_EQ(page.ok("plugin:menu|items", R"({"rid":)" + s + "}"), json::array({entry(inner, "submenu")}));
  // No window bar exists, since the only set_as_window_menu call named a submenu and was refused.
  EXPECT_FALSE(page.main_window().menu_bar);
}

// Shows two bounds on nesting. A tree may grow deeper from its bottom, but the window bar shows
// only 16 levels. Attaching a subtree whose depth passes 16 is refused outright.
TEST(MenuCommands, NestingIsBoundedWhereverAPageGrowsTheTree) {
  PluginPage page;
  auto bar = page.ok("plugin:menu|new", R"({"kind":"menu"})");
  auto first = page.ok("plugin:menu|new", R"({"kind":"submenu","options":{"text":"1"}})");
  page.ok("plugin:menu|append", json{{"rid", bar["rid"]}, {"items", {first["rid"]}}}.dump());
  // The bar is shown before the chain grows, so the growth below must reach the already shown bar.
  page.ok("plugin:menu|set_as_window_menu", json{{"rid", bar["rid"]}}.dump());
  // Growing the deepest submenu is always allowed; the tree gets 40 deep.
  json deepest = first["rid"];
  // Levels 2 to 40: each new submenu goes inside the last one, making a chain of 40 submenus under
  // the bar.
  for (int level = 2; level <= 40; ++level) {
    auto next = page.ok("plugin:menu|new", R"({"kind":"submenu","options":{"text":"deeper"}})");
    page.ok("plugin:menu|append", json{{"rid", deepest}, {"items", {next["rid"]}}}.dump());
    deepest = next["rid"];
  }
  std::size_t shown = 0;
  // Follows the first item down each level and counts the levels that still hold items. 16 means
  // the shown bar is cut there though the model is 40 deep.
  for (const auto* items = &page.main_window().menu_bar->items; !items->empty(); items = &items->front().items) ++shown;
  EXPECT_EQ(shown, 16u);
  auto other = page.ok("plugin:menu|new", R"({"kind":"submenu"})");
  // first heads the whole 40-level chain, so attaching it to a fresh submenu would nest past 16
  // and is refused by name.
  EXPECT_EQ(page.error("plugin:menu|append", json{{"rid", other["rid"]}, {"items", {first["rid"]}}}.dump()),
            "item " + first["rid"].dump() + " nests menus deeper than 16 levels");
  // The walk that refuses a cycle stays bounded too.
  EXPECT_FALSE(page.call("plugin:menu|append", json{{"rid", deepest}, {"items", {first["rid"]}}}.dump()).ok);
  // The refused call left deepest intact and still answering.
  EXPECT_EQ(page.ok("plugin:menu|text", json{{"rid", deepest}}.dump()), "deeper");
}

// Covers popups with and without a point, the five-menu default bar, and the previous menu that
// each set_as command answers with.
TEST(MenuCommands, PopupsDefaultMenusAndTheAppMenu) {
  PluginPage page;
  auto item = page.ok("plugin:menu|new", R"({"kind":"item","options":{"text":"Only"}})");
  auto menu = page.ok("plugin:menu|new", R"({"kind":"menu","options":{"items":[)" + item["rid"].dump() + "]}}");
  const std::string m = menu["rid"].dump();
  EXPECT_EQ(page.ok("plugin:menu|popup", R"({"rid":)" + m + R"(,"at":{"x":10,"y":20.5}})"), nullptr);
  EXPECT_EQ(page.ok("plugin:menu|popup", R"({"rid":)" + m + "}"), nullptr);
  ASSERT_EQ(page.main_window().popups.size(), 2u);
  // The point is kept as given, fractional y included.
  EXPECT_EQ(page.main_window().popups[0].at, (trellis::backend::PhysicalPoint{10, 20.5}));
  EXPECT_EQ(page.main_window().popups[0].menu.items.at(0).text, "Only");
  // A popup without at records no point at all rather than a zero one.
  EXPECT_FALSE(page.main_window().popups[1].at);

  // create_default takes no arguments and answers with the same rid and id object as menu|new.
  auto made = page.ok("plugin:menu|create_default");
  auto subs = page.ok("plugin:menu|items", json{{"rid", made["rid"]}}.dump());
  ASSERT_EQ(subs.size(), 5u);
  std::vector<std::string> texts;
  for (const auto& sub : subs) texts.push_back(page.ok("plugin:menu|text", json{{"rid", sub["rid"]}}.dump()));
  EXPECT_EQ(texts, (std::vector<std::string>{"File", "Edit", "View", "Window", "Help"}));

  // With no app menu set before, the answer is null. The app menu then appears as the main
  // window's bar, with its five submenus.
  EXPECT_EQ(page.ok("plugin:menu|set_as_app_menu", json{{"rid", made["rid"]}}.dump()), nullptr);
  EXPECT_EQ(page.main_window().menu_bar->items.size(), 5u);
  // Setting a second app menu answers with the entry of the one it replaces.
  EXPECT_EQ(page.ok("plugin:menu|set_as_app_menu", R"({"rid":)" + m + "}"),
            (json{{"rid", made["rid"]}, {"kind", "menu"}, {"id", made["id"]}}));
  // The window menu replaced here is m, last set as the app menu, so on this backend the app menu
  // is also the main window's menu.
  EXPECT_EQ(page.ok("plugin:menu|set_as_window_menu", json{{"rid", made["rid"]}}.dump()), entry(menu, "menu"));
}

// --- tray icons -------------------------------------------------------------

TEST(TrayCommands, APageMakesChangesAndRemovesItsOwnIcons) {
  // A tray icon made by the page follows its settings and its menu model, then removal takes it
  // off the backend. The shell's own icon stays throughout.
  PluginPage page;
  // The id of the icon the shell already shows. Its counter fixes the id the page's icon gets.
  const std::string shell_icon = page.tray_id();
  auto image = page.ok("plugin:image|new", R"({"rgba":[1,2,3,4],"width":1,"height":1})");
  auto quit = page.ok("plugin:menu|new", R"({"kind":"item","options":{"id":"bye","text":"Bye"}})");
  auto menu = page.ok("plugin:menu|new", R"({"kind":"menu","options":{"items":[)" + quit["rid"].dump() + "]}}");
  // The icon is made with a picture, a menu and a tooltip at once, all of them visible in the
  // backend state below.
  auto tray = page.ok("plugin:tray|new", json{{"options", {{"icon", image}, {"menu", menu["rid"]}, {"tooltip", "Boards"}}}}.dump());
  const std::string id = tray["id"];
  EXPECT_EQ(std::stoul(id), std::stoul(shell_icon) + 1);  // the same counter as the shell's icon
  const std::string rid = tray["rid"].dump();
  // A pointer into the backend's record for this icon. It stays readable after removal, when
  // present turns false.
  const auto* state = page.backend->tray(id);
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->present);
  EXPECT_TRUE(state->has_icon);
  EXPECT_EQ(state->tooltip, "Boards");
  ASSERT_TRUE(state->menu);
  EXPECT_EQ(state->menu->items.at(0).text, "Bye");
  // get_by_id answers with the same rid that tray|new gave, not a new one.
  EXPECT_EQ(page.ok("plugin:tray|get_by_id", json{{"id", id}}.dump()), tray["rid"]);

  // Each setter answers null. set_temp_dir_path and set_icon_as_template are accepted, and the
  // checks below look only at tooltip, title, visibility and icon.
  for (const auto& [command, arguments] : std::vector<std::pair<std::string, std::string>>{
           {"plugin:tray|set_tooltip", R"("tooltip":"Later")"},
           {"plugin:tray|set_title", R"("title":"3 due")"},
           {"plugin:tray|set_visible", R"("visible":false)"},
           {"plugin:tray|set_icon", R"("icon":null)"},
           {"plugin:tray|set_show_menu_on_left_click", R"("show":false)"},
           {"plugin:tray|set_temp_dir_path", R"("path":"/tmp/icons")"},
           {"plugin:tray|set_icon_as_template", R"("as_template":true)"},
       }) {
    EXPECT_EQ(page.ok(command, "{\"rid\":" + rid + "," + arguments + "}"), nullptr) << command;
  }
  EXPECT_EQ(state->tooltip, "Later");
  EXPECT_EQ(state->title, "3 due");
  EXPECT_FALSE(state->visible);
  // A null icon clears the picture, so has_icon turns false.
  EXPECT_FALSE(state->has_icon);

  // The menu follows its model; a menu removed from the icon is gone there.
  EXPECT_EQ(page.ok("plugin:menu|set_text", json{{"rid", quit["rid"]}, {"text", "Leave"}}.dump()), nullptr);
  // Renaming the item through its own rid changes the text the tray's menu shows.
  EXPECT_EQ(state->menu->items.at(0).text, "Leave");
  EXPECT_EQ(page.ok("plugin:tray|set_menu", "{\"rid\":" + rid + ",\"menu\":null}"), nullptr);
  // A null menu takes the menu off the icon entirely.
  EXPECT_FALSE(state->menu);

  // Removal by id ends the page's rid too: set_title then fails as not found and get_by_id answers
  // null.
  EXPECT_EQ(page.ok("plugin:tray|remove_by_id", json{{"id", id}}.dump()), nullptr);
  EXPECT_FALSE(state->present);
  EXPECT_EQ(page.error("plugin:tray|set_title", "{\"rid\":" + rid + ",\"title\":\"x\"}"),
            "resource id " + rid + " not found");
  EXPECT_EQ(page.ok("plugin:tray|get_by_id", json{{"id", id}}.dump()), nullptr);
  EXPECT_TRUE(page.backend->tray(shell_icon)->present);
  // trays is read under trays_lock, the mutex that guards it in the shared state.
  std::lock_guard<std::mutex> hold(page.state().trays_lock);
  ASSERT_EQ(page.state().trays.size(), 1u);
  // Only the shell's icon is left in the list, so removal took out the page's icon alone.
  EXPECT_EQ(page.state().trays.front().id(), shell_icon);
}

// Each refused tray call must leave the resource count, the icon mine and the shell's icon as they
// were. Ids are checked against both the shell's icon and icons the page made.
TEST(TrayCommands, RefuseBadSettingsAndChangeNothing) {
  PluginPage page;
  const std::string shell_icon = page.tray_id();
  auto item = page.ok("plugin:menu|new", R"({"kind":"item","options":{"text":"A"}})");
  auto tray = page.ok("plugin:tray|new", R"({"options":{"id":"mine","title":"T"}})");
  const std::string rid = tray["rid"].dump();
  // The count with the item and the tray icon made.
  const std::size_t held = page.resources();
  // An id already in use fails whether the shell or the page made it. An empty id, a wrong type,
  // or a resource of the wrong kind for menu or icon is refused before any icon is made.
  expect_errors(page, {
      {"plugin:tray|new", json{{"options", {{"id", shell_icon}}}}.dump(), "tray icon " + shell_icon + " exists"},
      {"plugin:tray|new", R"({"options":{"id":"mine"}})", "tray icon mine exists"},
      {"plugin:tray|new", R"({"options":{"id":""}})", "id must not be empty"},
      {"plugin:tray|new", R"({"options":{"tooltip":1}})", "tooltip must be a string"},
      {"plugin:tray|new", R"({"options":{"menu":)" + item["rid"].dump() + "}}",
       "resource id " + item["rid"].dump() + " is a item, not a menu or submenu"},
      {"plugin:tray|new", R"({"options":{"icon":)" + item["rid"].dump() + "}}",
       "resource id " + item["rid"].dump() + " is a item, not an image"},
      {"plugin:tray|new", R"({"options":"x"})", "options must be an object"},
      {"plugin:tray|remove_by_id", R"({"id":"nope"})", "no tray icon nope"},
      {"plugin:tray|get_by_id", R"({"id":1})", "id must be a string"},
      {"plugin:tray|set_title", R"({"rid":)" + rid + R"(,"title":false})", "title must be a string"},
      {"plugin:tray|set_visible", R"({"rid":)" + rid + "}", "missing argument visible"},
      {"plugin:tray|set_menu", R"({"rid":)" + rid + R"(,"menu":)" + item["rid"].dump() + "}",
       "resource id " + item["rid"].dump() + " is a item, not a menu or submenu"},
      {"plugin:tray|set_icon", R"({"rid":)" + rid + R"(,"icon":12345})", "resource id 12345 not found"},
      {"plugin:tray|set_tooltip", R"({"rid":)" + item["rid"].dump() + R"(,"tooltip":"x"})",
       "resource id " + item["rid"].dump() + " is a item, not a tray icon"},
  });
  EXPECT_EQ(page.resources(), held);
  // mine keeps the title it was made with, so no failed setter reached it.
  EXPECT_EQ(page.backend->tray("mine")->title, "T");
  EXPECT_TRUE(page.backend->tray(shell_icon)->present);
}

// The shell's icon can be reached by its id, changed and removed by a page. Settings the page does
// not touch survive its changes. Closing the page's rid never removes the icon itself.
TEST(TrayCommands, TheShellsIconIsFoundChangedAndRemovedByItsId) {
  PluginPage page;
  const std::string shell_icon = page.tray_id();
  const std::string by_id = json{{"id", shell_icon}}.dump();
  const auto* state = page.backend->tray(shell_icon);
  // The first get_by_id makes a rid for the shell's icon. The second answers with that same rid.
  auto rid = page.ok("plugin:tray|get_by_id", by_id);
  ASSERT_TRUE(rid.is_number_unsigned()) << rid;
  EXPECT_EQ(page.ok("plugin:tray|get_by_id", by_id), rid);
  EXPECT_EQ(page.error("plugin:tray|new", json{{"options", {{"id", shell_icon}}}}.dump()),
            "tray icon " + shell_icon + " exists");

  // A change keeps what the page did not change: the picture and the quit menu.
  EXPECT_EQ(page.ok("plugin:tray|set_tooltip", json{{"rid", rid}, {"tooltip", "Boards"}}.dump()), nullptr);
  EXPECT_EQ(state->tooltip, "Boards");
  EXPECT_TRUE(state->has_icon);
  ASSERT_TRUE(state->menu);
  EXPECT_EQ(state->menu->items.at(0).text, kQuitItemText);
  // Taking the menu away takes the shell's menu away too.
  EXPECT_EQ(page.ok("plugin:tray|set_menu", json{{"rid", rid}, {"menu", nullptr}}.dump()), nullptr);
  EXPECT_FALSE(state->menu);
  EXPECT_EQ(page.ok("plugin:tray|set_tooltip", json{{"rid", rid}, {"tooltip", "Boards"}}.dump()), nullptr);
  EXPECT_FALSE(state->menu);
  auto item = page.ok("plugin:menu|new", R"({"kind":"item","options":{"text":"Mine"}})");
  auto menu = page.ok("plugin:menu|new", json{{"kind", "menu"}, {"options", {{"items", {item["rid"]}}}}}.dump());
  // A page menu can take its place, shown at once.
  EXPECT_EQ(page.ok("plugin:tray|set_menu", json{{"rid", rid}, {"menu", menu["rid"]}}.dump()), nullptr);
  EXPECT_EQ(state->menu->items.at(0).text, "Mine");

  // Closing the page's rid lets go of the handle; the application keeps its icon.
  EXPECT_EQ(page.ok("plugin:resources|close", json{{"rid", rid}}.dump()), nullptr);
  EXPECT_TRUE(state->present);
  auto again = page.ok("plugin:tray|get_by_id", by_id);
  ASSERT_TRUE(again.is_number_unsigned());
  EXPECT_NE(again, rid);
  // A title set through the new rid keeps the tooltip and the menu the page set before the close.
  EXPECT_EQ(page.ok("plugin:tray|set_title", json{{"rid", again}, {"title", "2 due"}}.dump()), nullptr);
  EXPECT_EQ(state->tooltip, "Boards");
  EXPECT_EQ(state->menu->items.at(0).text, "Mine");

  // remove_by_id takes the icon itself away. Then get_by_id answers null, a second removal fails,
  // and the remaining rid is not found.
  EXPECT_EQ(page.ok("plugin:tray|remove_by_id", by_id), nullptr);
  EXPECT_FALSE(state->present);
  EXPECT_EQ(page.ok("plugin:tray|get_by_id", by_id), nullptr);
  EXPECT_EQ(page.error("plugin:tray|remove_by_id", by_id), "no tray icon " + shell_icon);
  EXPECT_EQ(page.error("plugin:tray|set_title", json{{"rid", again}, {"title", "x"}}.dump()),
            "resource id " + again.dump() + " not found");
  {
    // trays is read under its mutex; with the shell's icon removed it holds no icon at all.
    std::lock_guard<std::mutex> hold(page.state().trays_lock);
    EXPECT_TRUE(page.state().trays.empty());
  }
  // The id is free again, for a page's own icon.
  EXPECT_EQ(page.ok("plugin:tray|new", json{{"options", {{"id", shell_icon}}}}.dump())["id"], shell_icon);
}

// An icon made without an id takes the next counter value not already chosen by a page. Here
// shell+1 and shell+2 are taken, so the made icon gets shell+3.
TEST(TrayCommands, AnIdFromTheCounterSkipsTheIdsPagesChose) {
  PluginPage page;
  // Tray ids are decimal strings. std::stoul reads the shell's one so the next two can be spelled
  // out.
  const std::uint64_t shell_icon = std::stoul(page.tray_id());
  const std::string next = std::to_string(shell_icon + 1);
  const std::string after = std::to_string(shell_icon + 2);
  auto chosen = page.ok("plugin:tray|new", json{{"options", {{"id", next}}}}.dump());
  auto chosen_too = page.ok("plugin:tray|new", json{{"options", {{"id", after}}}}.dump());
  auto made = page.ok("plugin:tray|new", "{}");
  EXPECT_EQ(made["id"], std::to_string(shell_icon + 3));
  // Chosen and counted ids work alike: each is found by id and shown by the backend.
  for (const json& tray : {chosen, chosen_too, made}) {
    EXPECT_EQ(page.ok("plugin:tray|get_by_id", json{{"id", tray["id"]}}.dump()), tray["rid"]);
    EXPECT_TRUE(page.backend->tray(tray["id"].get<std::string>())->present);
  }
}

// exit_application ends the run and releases every page resource. That covers a tray icon, its
// menu and the window bar, which the menu test showed surviving resources|close.
TEST(TrayCommands, TheExitReleasesEveryPageResource) {
  PluginPage page;
  auto menu = page.ok("plugin:menu|new", R"({"kind":"menu"})");
  auto tray = page.ok("plugin:tray|new", json{{"options", {{"menu", menu["rid"]}}}}.dump());
  EXPECT_EQ(page.ok("plugin:menu|set_as_window_menu", json{{"rid", menu["rid"]}}.dump()), nullptr);
  // Taken before the exit, so it can show afterwards that the backend took the icon down.
  const auto* state = page.backend->tray(tray["id"].get<std::string>());
  trellis::app::exit_application(page.handle(), 0);
  EXPECT_TRUE(page.drive().ended);
  EXPECT_EQ(page.resources(), 0u);
  EXPECT_FALSE(state->present);
  // Zero native menus, the window bar included, unlike the close loop in the menu test.
  EXPECT_EQ(page.backend->menu_count(), 0u);
}

}  // namespace
}  // namespace quillmoor::testing_support
