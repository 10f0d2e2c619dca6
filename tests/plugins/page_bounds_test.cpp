// The bounds on what pages make: menu graphs that share items, the counts
// of each kind, popup points, and pictures that declare more than they hold.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "page_fixture.h"
#include "trellis/plugins/image_resource.h"
#include "trellis/plugins/menu_model.h"
#include "trellis/plugins/page_quota.h"

namespace quillmoor::testing_support {
namespace {

using trellis::plugins::kMaxMenuEntries;
using trellis::plugins::kMaxPageMenus;
using trellis::plugins::too_many_entries;

// Each level holds `width` submenus that each hold every node of the level
// below; the first level is plain items. Gives the level a call was refused
// at (0 when none was) and its error.
struct Lattice {
  // The first level at which any call was refused; 0 when every call succeeded.
  std::size_t refused_at = 0;
  // The message of the most recent refusal, kept even after later levels are refused again.
  std::string error;
  std::vector<json> top;  // the rids of the last level made
};

// Builds `levels` levels of `width` nodes each. Level 1 makes items; every higher node is a
// submenu holding all of `top`. A refused call is recorded and the loop goes on, so later levels
// still try to build on the last complete level.
Lattice build_lattice(PluginPage& page, std::size_t width, std::size_t levels) {
  Lattice lattice;
  for (std::size_t level = 1; level <= levels; ++level) {
    std::vector<json> made;
    for (std::size_t i = 0; i < width; ++i) {
      json options = level == 1 ? json{{"text", "leaf"}} : json{{"text", "level"}, {"items", lattice.top}};
      auto reply = page.call("plugin:menu|new",
                             json{{"kind", level == 1 ? "item" : "submenu"}, {"options", options}}.dump());
      if (!reply.ok) {
        if (!lattice.refused_at) lattice.refused_at = level;
        lattice.error = json::parse(reply.json).get<std::string>();
        continue;
      }
      made.push_back(json::parse(reply.json)["rid"]);
    }
    // `top` only advances when the whole level was made, so after a refusal it keeps the largest
    // level that still stands.
    if (!made.empty() && made.size() == width) lattice.top = made;
  }
  return lattice;
}

TEST(MenuBounds, SharedGraphsThatWouldShowHugeTreesAreRefusedAsTheyGrow) {
  struct Case {
    std::size_t width, levels, refused_at;  // entries of level k: 1 + width x those of level k-1
  };
  // With width 3 the entries per node run 1, 4, 13, 40, 121, 364, 1093, 3280, 9841, so level 9 is
  // the first refused. With width 6 they run 1, 7, 43, 259, 1555, 9331, so level 6 is refused.
  for (const Case& test_case : {Case{3, 13, 9}, Case{6, 8, 6}}) {
    SCOPED_TRACE(std::to_string(test_case.width) + " a level, " + std::to_string(test_case.levels) + " levels");
    PluginPage page;
    // Baseline count of native menus, so the check at the end can show that only `small` became
    // one.
    const std::size_t native_menus = page.backend->menu_count();
    Lattice lattice = build_lattice(page, test_case.width, test_case.levels);
    EXPECT_EQ(lattice.refused_at, test_case.refused_at);
    EXPECT_EQ(lattice.error, too_many_entries());
    // The largest level that stands still fits; a bar of it would not.
    auto bar = page.call("plugin:menu|new", json{{"kind", "menu"}, {"options", {{"items", lattice.top}}}}.dump());
    EXPECT_FALSE(bar.ok);
    auto small = page.ok("plugin:menu|new", json{{"kind", "menu"}, {"options", {{"items", {lattice.top[0]}}}}}.dump());
    // Once `small` is the window menu, the append below is checked against what the bar would
    // show, which adds two more copies of the level.
    EXPECT_EQ(page.ok("plugin:menu|set_as_window_menu", json{{"rid", small["rid"]}}.dump()), nullptr);
    EXPECT_EQ(page.error("plugin:menu|append",
                         json{{"rid", small["rid"]}, {"items", {lattice.top[1], lattice.top[2]}}}.dump()),
              too_many_entries());
    ASSERT_TRUE(page.main_window().menu_bar);
    EXPECT_EQ(page.main_window().menu_bar->items.size(), 1u);
    // Refused calls built no native menu; only `small` was added.
    EXPECT_EQ(page.backend->menu_count(), native_menus + 1);
  }
}

// Counts the entries a native menu was built with.
std::size_t entries_of(const std::vector<trellis::backend::MenuItemSpec>& items) {
  std::size_t total = items.size();
  for (const auto& item : items) total += entries_of(item.items);
  return total;
}

TEST(MenuBounds, ASharedItemShowsInEachPlaceAndGrowingItIsCheckedWhereItShows) {
  PluginPage page;
  auto shared = page.ok("plugin:menu|new", R"({"kind":"submenu","options":{"text":"Shared"}})");
  std::vector<json> holders;
  for (const char* text : {"A", "B", "C"}) {
    holders.push_back(page.ok("plugin:menu|new", json{{"kind", "submenu"},
                                                      {"options", {{"text", text}, {"items", {shared["rid"]}}}}}
                                                     .dump())["rid"]);
  }
  auto bar = page.ok("plugin:menu|new", json{{"kind", "menu"}, {"options", {{"items", holders}}}}.dump());
  ASSERT_EQ(page.ok("plugin:menu|set_as_window_menu", json{{"rid", bar["rid"]}}.dump()), nullptr);
  auto leaf = page.ok("plugin:menu|new", R"({"kind":"item","options":{"text":"Leaf"}})");
  // Appending to the shared submenu updates all three places it shows on the bar, as the loop
  // below checks.
  ASSERT_EQ(page.ok("plugin:menu|append", json{{"rid", shared["rid"]}, {"items", {leaf["rid"]}}}.dump()), nullptr);
  const auto& shown = page.main_window().menu_bar->items;
  ASSERT_EQ(shown.size(), 3u);
  for (const auto& holder : shown) {
    ASSERT_EQ(holder.items.size(), 1u);
    ASSERT_EQ(holder.items[0].items.size(), 1u);
    EXPECT_EQ(holder.items[0].items[0].text, "Leaf");
  }

  // A submenu of 1400 items is fine alone, but three times over the bar
  // would pass the bound: the shared submenu does not take it.
  std::vector<json> many;
  // 1400 plain items under one submenu. Alone it fits, but through three holders it would show
  // three times.
  for (int i = 0; i < 1400; ++i) many.push_back(page.ok("plugin:menu|new", R"({"kind":"item"})")["rid"]);
  auto fat = page.ok("plugin:menu|new", json{{"kind", "submenu"}, {"options", {{"items", many}}}}.dump());
  EXPECT_EQ(page.error("plugin:menu|prepend", json{{"rid", shared["rid"]}, {"items", {fat["rid"]}}}.dump()),
            too_many_entries());
  // The refused prepend left `shared` holding only the leaf.
  EXPECT_EQ(page.ok("plugin:menu|items", json{{"rid", shared["rid"]}}.dump()).size(), 1u);
  // 9 entries: 3 holders, 3 copies of `shared`, and 3 copies of the leaf.
  EXPECT_EQ(entries_of(page.main_window().menu_bar->items), 9u);
  // Off the bar, the same change is taken; showing the menu is then refused.
  auto other = page.ok("plugin:menu|new", R"({"kind":"menu"})");
  // Setting another window menu answers with the menu it replaced.
  ASSERT_EQ(page.ok("plugin:menu|set_as_window_menu", json{{"rid", other["rid"]}}.dump()),
            (json{{"rid", bar["rid"]}, {"kind", "menu"}, {"id", bar["id"]}}));
  // With `bar` off the window, the same prepend is accepted. Every route that would show `bar`
  // (window menu, popup, tray menu) is then refused with the same error.
  EXPECT_EQ(page.ok("plugin:menu|prepend", json{{"rid", shared["rid"]}, {"items", {fat["rid"]}}}.dump()), nullptr);
  EXPECT_EQ(page.error("plugin:menu|set_as_window_menu", json{{"rid", bar["rid"]}}.dump()), too_many_entries());
  EXPECT_EQ(page.error("plugin:menu|popup", json{{"rid", bar["rid"]}}.dump()), too_many_entries());
  EXPECT_EQ(page.error("plugin:tray|new", json{{"options", {{"menu", bar["rid"]}}}}.dump()), too_many_entries());
  EXPECT_TRUE(page.main_window().popups.empty());
  // The bar now shown is `other`, which is empty, and no popup was opened.
  EXPECT_TRUE(page.main_window().menu_bar->items.empty());
}

TEST(MenuBounds, PagesHoldABoundedNumberOfMenusAndTheCountFollowsTheObjects) {
  PluginPage page;
  const std::string refusal = "pages may hold at most " + std::to_string(kMaxPageMenus) + " menus and submenus";
  std::vector<json> made;
  // Fills the quota of menus and submenus exactly. The next menu and create_default are both
  // refused.
  for (std::uint64_t i = 0; i < kMaxPageMenus; ++i) made.push_back(page.ok("plugin:menu|new", R"({"kind":"submenu"})"));
  EXPECT_EQ(page.error("plugin:menu|new", R"({"kind":"menu"})"), refusal);
  EXPECT_EQ(page.error("plugin:menu|create_default"), refusal);
  // Items are counted apart; a default menu is refused whole.
  const std::size_t held = page.resources();
  // Items draw on a count of their own, so one is still made and held after menus are full.
  EXPECT_TRUE(page.call("plugin:menu|new", R"({"kind":"item"})").ok);
  EXPECT_EQ(page.resources(), held + 1);

  // A closed submenu that a menu still holds still counts.
  auto holder = made[0];
  // Puts made[1] inside made[0], then closes made[1]'s resource. The held submenu still counts
  // against the quota.
  ASSERT_EQ(page.ok("plugin:menu|append", json{{"rid", holder["rid"]}, {"items", {made[1]["rid"]}}}.dump()), nullptr);
  ASSERT_EQ(page.ok("plugin:resources|close", json{{"rid", made[1]["rid"]}}.dump()), nullptr);
  EXPECT_EQ(page.error("plugin:menu|new", R"({"kind":"submenu"})"), refusal);
  // remove_at frees the last counted submenu, and the answer's rid is null for that closed
  // submenu. One more submenu then fits.
  ASSERT_EQ(page.ok("plugin:menu|remove_at", json{{"rid", holder["rid"]}, {"position", 0}}.dump())["rid"], nullptr);
  EXPECT_TRUE(page.call("plugin:menu|new", R"({"kind":"submenu"})").ok);
}

TEST(PageQuota, SharesAreTakenUpToTheLimitAndGoBackWithTheirHolder) {
  // A quota of 10 units. take() hands back a share that returns its units when destroyed.
  auto quota = trellis::plugins::PageQuota::make(10, "no more");
  auto seven = quota->take(7);
  ASSERT_TRUE(seven);
  EXPECT_EQ(quota->take(4).error().message, "no more");
  // A request of UINT64_MAX is refused rather than wrapping around to fit.
  EXPECT_EQ(quota->take(UINT64_MAX).error().message, "no more");
  {
    auto three = quota->take(3);
    ASSERT_TRUE(three);
    EXPECT_EQ(quota->in_use(), 10u);
    // Moving a share keeps its units counted once. The moved-to share returns them at the end of
    // the block, bringing use back to 7.
    trellis::plugins::QuotaShare moved = std::move(three).value();
    EXPECT_EQ(quota->in_use(), 10u);
  }
  EXPECT_EQ(quota->in_use(), 7u);
  trellis::plugins::QuotaShare held = std::move(seven).value();
  // Assigning an empty share over `held` releases its 7 units.
  held = trellis::plugins::QuotaShare();
  EXPECT_EQ(quota->in_use(), 0u);
}

TEST(TrayBounds, PagesHoldAtMost64IconsOnEveryRoad) {
  PluginPage page;
  std::vector<json> made;
  // "{}" lets each icon get its own id; the 65th, with a chosen id, is refused and no native icon
  // is made for it.
  for (int i = 0; i < 64; ++i) made.push_back(page.ok("plugin:tray|new", "{}"));
  EXPECT_EQ(page.error("plugin:tray|new", R"({"options":{"id":"one-more"}})"), "pages may hold at most 64 tray icons");
  EXPECT_FALSE(page.backend->tray("one-more"));
  // The shell's own icon is not the pages': taking it over costs nothing.
  EXPECT_TRUE(page.ok("plugin:tray|get_by_id", json{{"id", page.tray_id()}}.dump()).is_number_unsigned());
  ASSERT_EQ(page.ok("plugin:tray|remove_by_id", json{{"id", made[0]["id"]}}.dump()), nullptr);
  // Removing one page icon frees room, and the refused id can now be used.
  EXPECT_EQ(page.ok("plugin:tray|new", R"({"options":{"id":"one-more"}})")["id"], "one-more");
}

TEST(PopupBounds, APointMustLieInTheScreensCoordinateRange) {
  PluginPage page;
  auto item = page.ok("plugin:menu|new", R"({"kind":"item","options":{"text":"Only"}})");
  auto menu = page.ok("plugin:menu|new", json{{"kind", "menu"}, {"options", {{"items", {item["rid"]}}}}}.dump());
  // Both ends of the range are inclusive.
  const std::string refusal = "at must lie on the screen's coordinate range, -32768 to 32767 physical pixels";
  struct Case {
    double x, y;
    bool shown;
  };
  // The edges 32767 and -32768 are shown; one past either edge is refused, and so are huge values
  // and values past 32-bit ranges, with the same message.
  for (const Case& at : {Case{32767, -32768, true}, Case{0, 0, true}, Case{32768, 0, false}, Case{0, -32769, false},
                         Case{1e300, 0, false}, Case{-2147483649.0, 5, false}, Case{5, 4294967296.0, false}}) {
    SCOPED_TRACE(std::to_string(at.x) + ", " + std::to_string(at.y));
    const std::string arguments = json{{"rid", menu["rid"]}, {"at", {{"x", at.x}, {"y", at.y}}}}.dump();
    if (at.shown) {
      EXPECT_EQ(page.ok("plugin:menu|popup", arguments), nullptr);
    } else {
      EXPECT_EQ(page.error("plugin:menu|popup", arguments), refusal);
    }
  }
  // Only the two in-range cases opened a popup.
  EXPECT_EQ(page.main_window().popups.size(), 2u);
}

// --- pictures ---------------------------------------------------------------

struct PngShape {
  const char* name;
  // A libpng colour type constant, such as PNG_COLOR_TYPE_RGBA.
  int color_type;
  int bit_depth;
  int interlace;
  // When set, adds a tRNS chunk that makes one grey or RGB value transparent.
  bool transparent_colour = false;
};

// A picture of `shape`, drawn from the pixel's place, written by libpng.
std::vector<std::uint8_t> draw_png(const PngShape& shape, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // The write callback appends each block libpng produces to `file`, passed through the io
  // pointer. No flush function is needed for memory.
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep data, png_size_t size) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + size);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, shape.bit_depth, shape.color_type, shape.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  // Palette pictures get 16 entries, and the tRNS chunk gives alpha to the first three of them.
  if (shape.color_type == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < 16; ++i) {
      palette.push_back({static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 16), static_cast<png_byte>(i)});
    }
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_byte alpha[3] = {0, 128, 200};
    png_set_tRNS(png, info, alpha, 3, nullptr);
  }
  if (shape.transparent_colour) {
    png_color_16 colour{};
    // A single value, 17 on every channel, is marked transparent.
    colour.red = colour.green = colour.blue = colour.gray = 17;
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  png_write_info(png, info);
  // 16-bit samples are stored in the row as native uint16, and png_set_swap has libpng swap the
  // bytes of each sample.
  if (shape.bit_depth == 16) png_set_swap(png);
  // The row holds one byte per sample even below 8 bits, and png_set_packing has libpng pack them.
  if (shape.bit_depth < 8) png_set_packing(png);
  const int channels = png_get_channels(png, info);
  const int bytes = shape.bit_depth == 16 ? 2 : 1;
  // One spare byte past width × channels × bytes per sample.
  std::vector<std::uint8_t> row(std::size_t{width} * channels * bytes + 1);
  // Adam7 gives 7 passes and no interlace gives 1. Each pass writes every full row, and libpng
  // keeps the pixels that pass needs.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        for (int c = 0; c < channels; ++c) {
          // Every sample starts in 0 to 15 from its place. For example, x=1, y=2, c=0 gives (7 +
          // 26) % 16 = 1.
          std::uint32_t value = (x * 7 + y * 13 + static_cast<std::uint32_t>(c) * 31) % 16;
          if (bytes == 2) {
            reinterpret_cast<std::uint16_t*>(row.data())[x * channels + c] = static_cast<std::uint16_t>(value * 4111);
          } else {
            // 8-bit non-palette samples are scaled by 17, so 15 becomes 255. 2-bit samples are cut
            // to 0 to 3. Palette pictures keep 0 to 15 as indices into the 16 entries.
            if (shape.color_type != PNG_COLOR_TYPE_PALETTE) value = shape.bit_depth < 8 ? value % 4 : value * 17;
            row[x * channels + c] = static_cast<std::uint8_t>(value);
          }
        }
      }
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return file;
}

// libpng's own reader to RGBA, the answer to compare with.
std::vector<std::uint8_t> reference_rgba(const std::vector<std::uint8_t>& file) {
  // libpng's simplified reader converts any PNG to 8-bit RGBA, including palette,
  // transparent-colour and 16-bit input.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  png_image_free(&image);
  return pixels;
}

TEST(PictureBounds, EveryKindOfPngDecodesAsLibpngsOwnReaderDoes) {
  const std::vector<PngShape> shapes = {
      {"rgba", PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_NONE},
      {"rgba interlaced", PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_ADAM7},
      {"rgb", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE},
      {"rgb with a transparent colour", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_ADAM7, true},
      {"grey", PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE},
      {"grey, 2 bits", PNG_COLOR_TYPE_GRAY, 2, PNG_INTERLACE_ADAM7},
      {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE},
      {"palette with alpha", PNG_COLOR_TYPE_PALETTE, 4, PNG_INTERLACE_NONE},
      {"palette interlaced", PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_ADAM7},
  };
  for (const auto& shape : shapes) {
    // The sizes include 1×1, single rows and columns, and an odd 37×21, so that small and odd
    // Adam7 passes are covered.
    for (auto [width, height] : {std::pair{1u, 1u}, std::pair{3u, 1u}, std::pair{1u, 5u}, std::pair{37u, 21u}}) {
      SCOPED_TRACE(std::string(shape.name) + " " + std::to_string(width) + "x" + std::to_string(height));
      auto file = draw_png(shape, width, height);
      auto decoded = trellis::plugins::decode_png(file);
      ASSERT_TRUE(decoded) << decoded.error();
      const auto pixels = decoded.value().pixels();
      EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin(), pixels.end()), reference_rgba(file));
    }
  }
  // 16 bits a channel become the nearest 8.
  auto wide = trellis::plugins::decode_png(draw_png({"rgb16", PNG_COLOR_TYPE_RGB, 16, PNG_INTERLACE_NONE}, 2, 1));
  ASSERT_TRUE(wide) << wide.error();
  const auto pixels = wide.value().pixels();
  ASSERT_EQ(pixels.size(), 8u);
  for (std::uint32_t x = 0; x < 2; ++x) {
    for (std::uint32_t c = 0; c < 3; ++c) {
      const double wide_value = ((x * 7 + c * 31) % 16) * 4111.0;
      EXPECT_NEAR(pixels[x * 4 + c], wide_value * 255 / 65535, 1.0) << x << " " << c;
    }
    // RGB has no alpha channel, so every pixel comes out opaque.
    EXPECT_EQ(pixels[x * 4 + 3], 255);
  }
}

TEST(PictureBounds, APngThatDeclaresMoreThanItHoldsFailsWithoutTakingItsSize) {
  // 60 bytes that declare 64 megapixels, the largest allowed, and hold none.
  std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Writes one chunk: a big-endian length, then type and data, then a big-endian CRC computed with
  // zlib over type and data.
  auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(data.size() >> shift));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    file.insert(file.end(), body.begin(), body.end());
    const auto crc = static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(crc >> shift));
  };
  chunk("IHDR", {0, 0, 0x20, 0, 0, 0, 0x20, 0, 8, 6, 0, 0, 0});
  // A three-byte zlib stream that holds no rows of pixel data.
  chunk("IDAT", {0x78, 0x9c, 0x03});
  chunk("IEND", {});
  // 8 signature bytes + IHDR (12 + 13) + IDAT (12 + 3) + IEND 12 = 60.
  ASSERT_EQ(file.size(), 60u);
  PluginPage page;
  const std::string error = page.error("plugin:image|from_bytes", json{{"bytes", file}}.dump());
  // rfind at position 0 is a prefix test: the error must begin with "malformed PNG".
  EXPECT_EQ(error.rfind("malformed PNG", 0), 0u) << error;
  // The failed decode leaves the page holding no resource.
  EXPECT_EQ(page.resources(), 0u);
}

}  // namespace
}  // namespace quillmoor::testing_support
