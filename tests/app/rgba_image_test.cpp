/*
 * Checks RgbaImage, which holds width by height pixels of four bytes each, either borrowed from
 * constant data or owned in a vector. A borrowed image points at the constant array itself, and
 * its copies keep pointing there. An owned image is accepted only when its buffer holds exactly
 * width times height times four bytes, and copying it gives a separate buffer. A failed size check
 * returns an RgbaImageError carrying the byte count and both sizes.
 */
#include "trellis/app/rgba_image.h"

#include <gtest/gtest.h>

#include <array>

namespace trellis::app {
namespace {

// Two pixels of four bytes, sized to match borrow_constant<2, 1>.
const std::array<std::uint8_t, 2 * 1 * 4> kTwoPixels = {1, 2, 3, 4, 5, 6, 7, 8};

TEST(RgbaImage, BorrowedPixelsAreTheConstantDataAndStaySoInCopies) {
  RgbaImage image = RgbaImage::borrow_constant<2, 1>(kTwoPixels);
  EXPECT_TRUE(image.is_borrowed());
  EXPECT_EQ(image.width(), 2u);
  EXPECT_EQ(image.height(), 1u);
  EXPECT_EQ(image.pixels().data(), kTwoPixels.data());
  EXPECT_EQ(image.pixels().size(), kTwoPixels.size());

  RgbaImage copy = image;
  EXPECT_TRUE(copy.is_borrowed());
  EXPECT_EQ(copy.pixels().data(), kTwoPixels.data());
}

TEST(RgbaImage, OwnedPixelsAreDuplicatedByACopy) {
  auto made = RgbaImage::owned({9, 8, 7, 6}, 1, 1);
  ASSERT_TRUE(made);
  RgbaImage image = std::move(made).value();
  EXPECT_FALSE(image.is_borrowed());

  RgbaImage copy = image;
  EXPECT_FALSE(copy.is_borrowed());
  EXPECT_NE(copy.pixels().data(), image.pixels().data());
  EXPECT_TRUE(std::equal(copy.pixels().begin(), copy.pixels().end(), image.pixels().begin(),
                         image.pixels().end()));
  EXPECT_EQ(copy.width(), 1u);
  EXPECT_EQ(copy.height(), 1u);
}

TEST(RgbaImage, OwnedPixelsMustMakeWidthByHeightPixels) {
  struct Case {
    std::size_t bytes;
    std::uint32_t width;
    std::uint32_t height;
    bool fits;
  };
  // A zero width or height needs zero bytes: 5 x 0 accepts an empty buffer, but 0 x 1 with 4 bytes
  // fails.
  const Case cases[] = {
      {16, 2, 2, true},
      {15, 2, 2, false},
      {17, 2, 2, false},
      {0, 0, 0, true},
      {0, 5, 0, true},
      {4, 0, 1, false},
      // 65536 * 65536 * 4 is 0 in 32-bit arithmetic; an empty buffer must
      // still not pass for that size.
      {0, 65536, 65536, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, " + std::to_string(c.width) + " x " + std::to_string(c.height));
    auto made = RgbaImage::owned(std::vector<std::uint8_t>(c.bytes), c.width, c.height);
    EXPECT_EQ(made.is_ok(), c.fits);
    if (!c.fits) {
      EXPECT_EQ(made.error(), (RgbaImageError{c.bytes, c.width, c.height}));
    }
  }
}

TEST(RgbaImage, ErrorDebugFormNamesTheSizes) {
  EXPECT_EQ(debug_form(RgbaImageError{15, 2, 2}), "RgbaImageError(15 bytes for 2 x 2 pixels)");
}

}  // namespace
}  // namespace trellis::app
