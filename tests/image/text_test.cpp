// SPDX-License-Identifier: MIT
// Text drawn into images: place, colour, opacity, turning, measuring and Chinese text.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "image_test_util.h"

namespace kelvo::test {
namespace {

KelvoFont makeFont(const char16_t* face, int height, int width = 0, int escapement = 0) {
  KelvoFont font{};
  std::char_traits<char16_t>::copy(font.faceName, face, std::char_traits<char16_t>::length(face));
  font.height = height;
  font.width = width;
  font.escapement = escapement;
  return font;
}

struct InkBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
};

// Bounding box of the pixels that differ from the background.
InkBox inkOf(const KelvoImage* image, Bgr background) {
  InkBox box;
  for (int y = 0; y < iGetImageHeight(image); ++y)
    for (int x = 0; x < iGetImageWidth(image); ++x)
      if (!(pixelAt(image, x, y) == background)) {
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
        ++box.count;
      }
  return box;
}

class TextPlacement : public testing::TestWithParam<int> {};

// Ink lands inside the measured extent at (x, y) of the ROI, and nowhere else.
TEST_P(TextPlacement, InkStaysInsideTheMeasuredExtent) {
  const int type = GetParam();
  const KelvoFont font = makeFont(u"DejaVu Sans", 28, 12);
  int32_t cx = 0, cy = 0;
  ASSERT_EQ(iGetImageTextExtent(&font, u"Kelvo 2026", &cx, &cy), 1);
  EXPECT_GE(cy, 26);
  EXPECT_LE(cy, 30);
  EXPECT_GT(cx, 80);
  EXPECT_LT(cx, 140);  // 10 characters of about 12 pixels

  ImagePtr image(iCreateImage(300, 120, type));
  fill(image.get(), {255, 255, 255});
  const KelvoRect roi{50, 20, 300, 120};
  iSetImageROI(image.get(), &roi);
  ASSERT_EQ(iDrawImageText(image.get(), &font, 10, 30, u"Kelvo 2026", 0x000000, 255, nullptr), 1);
  const InkBox ink = inkOf(image.get(), {255, 255, 255});
  ASSERT_GT(ink.count, 100);
  EXPECT_GE(ink.left, 60);
  EXPECT_GE(ink.top, 50);
  EXPECT_LE(ink.right, 60 + cx);
  EXPECT_LE(ink.bottom, 50 + cy);
  // It fills most of the extent: the text is really that big.
  EXPECT_GE(ink.right - ink.left, cx * 8 / 10);
  EXPECT_GE(ink.bottom - ink.top, cy / 2);
}

INSTANTIATE_TEST_SUITE_P(ColourAndGrey, TextPlacement, testing::Values(1, 2));

TEST(Text, ColourIsBgrValueAndOpacityBlends) {
  const KelvoFont font = makeFont(u"DejaVu Sans", 40, 0);
  ImagePtr image(iCreateImage(200, 60, 1));
  fill(image.get(), {255, 255, 255});
  // 0x00BBGGRR: pure red text.
  ASSERT_EQ(iDrawImageText(image.get(), &font, 0, 0, u"█████", 0x0000FF, 255, nullptr), 1);
  InkBox ink = inkOf(image.get(), {255, 255, 255});
  ASSERT_GT(ink.count, 0);
  EXPECT_EQ(pixelAt(image.get(), (ink.left + ink.right) / 2, (ink.top + ink.bottom) / 2),
            (Bgr{0, 0, 255}));

  ImagePtr faint(iCreateImage(200, 60, 1));
  fill(faint.get(), {255, 255, 255});
  ASSERT_EQ(iDrawImageText(faint.get(), &font, 0, 0, u"█████", 0x000000, 128, nullptr), 1);
  const Bgr mid = pixelAt(faint.get(), (ink.left + ink.right) / 2, (ink.top + ink.bottom) / 2);
  EXPECT_NEAR(mid.g, 127, 2);

  ImagePtr none(iCreateImage(200, 60, 1));
  fill(none.get(), {255, 255, 255});
  ASSERT_EQ(iDrawImageText(none.get(), &font, 0, 0, u"█████", 0x000000, 0, nullptr), 1);
  EXPECT_EQ(inkOf(none.get(), {255, 255, 255}).count, 0);
}

// An escapement of 900 turns the base line a quarter counter-clockwise: the text runs upwards
// from (x, y), so its ink is tall and narrow and lies above y.
TEST(Text, EscapementAndOutlineTurnTheText) {
  const KelvoFont upright = makeFont(u"DejaVu Sans", 30);
  int32_t cx = 0, cy = 0;
  iGetImageTextExtent(&upright, u"WATERMARK", &cx, &cy);
  const KelvoFont turned = makeFont(u"DejaVu Sans", 30, 0, 900);
  ImagePtr image(iCreateImage(300, 300, 2));
  fill(image.get(), {255, 255, 255});
  ASSERT_EQ(iDrawImageText(image.get(), &turned, 100, 250, u"WATERMARK", 0, 255, nullptr), 1);
  InkBox ink = inkOf(image.get(), {255, 255, 255});
  EXPECT_GT(ink.bottom - ink.top, (ink.right - ink.left) * 3);
  EXPECT_LE(ink.bottom, 251);
  EXPECT_GE(ink.top, 250 - cx - 1);
  EXPECT_GE(ink.left, 100 - 1);
  EXPECT_LE(ink.right, 100 + cy + 1);

  // Unturned font with an outline whose top edge runs straight down: turned clockwise.
  const DetectedQuad quad{{{200, 20}, {200, 280}, {20, 280}, {20, 20}}};
  fill(image.get(), {255, 255, 255});
  ASSERT_EQ(iDrawImageText(image.get(), &upright, 200, 20, u"WATERMARK", 0, 255, &quad), 1);
  ink = inkOf(image.get(), {255, 255, 255});
  EXPECT_GT(ink.bottom - ink.top, (ink.right - ink.left) * 3);
  EXPECT_GE(ink.top, 19);
  EXPECT_LE(ink.right, 201);
}

// Chinese text renders with a CJK face (not missing-glyph boxes), also for a face name that
// is not installed (fontconfig substitutes).
TEST(Text, ChineseTextHasRealGlyphs) {
  for (const char16_t* face : {u"WenQuanYi Zen Hei", u"微软雅黑", u""}) {
    const KelvoFont font = makeFont(face, 40);
    auto render = [&](const char16_t* text) {
      ImagePtr image(iCreateImage(200, 60, 2));
      fill(image.get(), {255, 255, 255});
      iDrawImageText(image.get(), &font, 0, 0, text, 0, 255, nullptr);
      std::vector<uint8_t> pixels;
      for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) pixels.push_back(pixelAt(image.get(), x, y).g);
      return pixels;
    };
    const auto chinese = render(u"中文");
    const auto other = render(u"水印");
    const auto missing = render(u"\uE000\uE001");  // private use: no font has them
    int ink = 0;
    for (uint8_t v : chinese) ink += v < 128;
    EXPECT_GT(ink, 100);
    EXPECT_NE(chinese, other);
    EXPECT_NE(chinese, missing);
  }
}

TEST(Text, BadArguments) {
  const KelvoFont font = makeFont(u"", 20);
  ImagePtr image(iCreateImage(20, 20, 1));
  int32_t cx = 0, cy = 0;
  EXPECT_EQ(iDrawImageText(nullptr, &font, 0, 0, u"a", 0, 255, nullptr), 0);
  EXPECT_EQ(iDrawImageText(image.get(), nullptr, 0, 0, u"a", 0, 255, nullptr), 0);
  EXPECT_EQ(iDrawImageText(image.get(), &font, 0, 0, nullptr, 0, 255, nullptr), 0);
  EXPECT_EQ(iGetImageTextExtent(nullptr, u"a", &cx, &cy), 0);
  EXPECT_EQ(iGetImageTextExtent(&font, u"a", nullptr, &cy), 0);
  // Text entirely outside the image draws nothing and is no error.
  fill(image.get(), {255, 255, 255});
  EXPECT_EQ(iDrawImageText(image.get(), &font, 500, -300, u"far away", 0, 255, nullptr), 1);
  EXPECT_EQ(inkOf(image.get(), {255, 255, 255}).count, 0);
}

}  // namespace
}  // namespace kelvo::test
