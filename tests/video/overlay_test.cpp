// SPDX-License-Identifier: MIT
// Watermark and date overlays: sizes, margins, corners, order of drawing, removal.
#include <algorithm>
#include <array>
#include <cstring>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "base/utf.h"
#include "kelvo/image.h"
#include "video/image_ptr.h"
#include "video/overlay_list.h"

namespace {

using kelvo::ImagePtr;
using kelvo::OverlayList;

// Each case lays out a 100 x 30 text at the top-left corner of the area. The expected marginY
// values are the height divided by 51.2 and cut down, so 720 gives 14.06 and then 14, and 1944
// gives 37.97 and then 37.
TEST(OverlayLayout, FontAndMarginsScaleWithTheArea) {
  struct Case {
    int32_t width, height, fontHeight, fontWidth, marginX, marginY;
  };
  const Case cases[] = {
      {1280, 720, 28, 12, 21, 14},
      {640, 480, 25, 11, 10, 9},
      {2592, 1944, 56, 24, 44, 37},
      // 51.2 as a single-precision divisor: 512 / 51.20000076 is just below 10.
      {100, 512, 25, 11, 1, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const kelvo::OverlayLayout l = kelvo::cornerLayout(c.width, c.height, 100, 30, 1);
    EXPECT_EQ(l.fontHeight, c.fontHeight);
    EXPECT_EQ(l.fontWidth, c.fontWidth);
    EXPECT_EQ(l.marginX, c.marginX);
    EXPECT_EQ(l.marginY, c.marginY);
  }
}

TEST(OverlayLayout, Corners) {
  // 1280 x 720, text 100 x 30: margins 21 and 14.
  const std::array<std::array<int32_t, 2>, 4> expected = {
      {{21, 14}, {1280 - 21 - 100, 14}, {21, 720 - 14 - 30}, {1280 - 21 - 100, 720 - 14 - 30}}};
  // Positions 1 to 4 run top-left, top-right, bottom-left, bottom-right. On the right, x is width
  // minus margin minus text width, so 1280 - 21 - 100 = 1159. At the bottom, y is 720 - 14 - 30 =
  // 676.
  for (int32_t position = 1; position <= 4; ++position) {
    const auto l = kelvo::cornerLayout(1280, 720, 100, 30, position);
    EXPECT_EQ((std::array{l.x, l.y}), expected[size_t(position - 1)]) << position;
  }
}

TEST(OverlayLayout, DateTextIsTheLocalTime) {
  // Only the shape yyyy/mm/dd hh:mm:ss is checked, not the clock value.
  const std::string text = kelvo::toUtf8(kelvo::currentDateText());
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})"))) << text;
}

// The first field is the face name (null here) and the second the text. Colour, the fixed 255 and
// the corner follow.
WatermarkInfo watermark(const char16_t* text, int32_t position = 1, int32_t colour = 0x0000FF) {
  return WatermarkInfo{nullptr, text, colour, 255, position};
}

std::vector<std::string> order(const OverlayList& list) {
  std::vector<std::string> out;
  // An entry with no watermark is a date stamp, so dates and watermarks share one sequence.
  for (const auto& ref : list.drawingOrder())
    out.push_back(ref.watermark ? kelvo::toUtf8(ref.watermark->text) : "date");
  return out;
}

TEST(OverlayList, DrawsInOrderOfAdditionAndRemovesByHandle) {
  OverlayList list;
  KelvoWatermark* a = list.addWatermark(watermark(u"A"));
  DateInfo dateInfo{u"", 0, 255, 4};
  KelvoDateStamp* d = list.addDate(dateInfo);
  KelvoWatermark* b = list.addWatermark(watermark(u"B"));
  ASSERT_TRUE(a && d && b);
  EXPECT_EQ(order(list), (std::vector<std::string>{"A", "date", "B"}));
  // Removing by handle keeps the relative order of what is left.
  list.removeWatermark(a);
  EXPECT_EQ(order(list), (std::vector<std::string>{"date", "B"}));
  list.removeWatermark(a);  // a second time: nothing changes
  EXPECT_EQ(order(list), (std::vector<std::string>{"date", "B"}));
  KelvoWatermark* c = list.addWatermark(watermark(u"C"));
  // C was added after B, so it follows B once the date in between is gone.
  list.removeDate(d);
  EXPECT_EQ(order(list), (std::vector<std::string>{"B", "C"}));
  list.addDate(dateInfo);
  list.clearWatermarks();
  EXPECT_EQ(order(list), (std::vector<std::string>{"date"}));
  list.clearDates();
  EXPECT_TRUE(list.empty());
  (void)c;
}

TEST(OverlayList, RefusesEmptyTextAndBadCornersAndCopiesStrings) {
  OverlayList list;
  // Empty and null text are refused, and so are corners outside 1 to 4. Refusals leave the list
  // untouched, as the empty() check after them shows.
  EXPECT_EQ(list.addWatermark(watermark(u"")), nullptr);
  EXPECT_EQ(list.addWatermark(WatermarkInfo{nullptr, nullptr, 0, 255, 1}), nullptr);
  EXPECT_EQ(list.addWatermark(watermark(u"x", 0)), nullptr);
  EXPECT_EQ(list.addWatermark(watermark(u"x", 5)), nullptr);
  EXPECT_EQ(list.addDate(DateInfo{nullptr, 0, 255, 0}), nullptr);
  EXPECT_TRUE(list.empty());
  char16_t text[] = u"kept";
  char16_t face[] = u"DejaVu Sans";
  KelvoWatermark* w = list.addWatermark(WatermarkInfo{face, text, 0, 255, 1});
  ASSERT_NE(w, nullptr);
  // Changing the caller's buffers after the add must not reach the stored watermark, so both
  // strings are held as copies.
  text[0] = u'X';
  face[0] = u'X';
  EXPECT_EQ(w->text, u"kept");
  EXPECT_EQ(w->faceName, u"DejaVu Sans");
}

// Bounding box of the pixels that are not white.
KelvoRect inkBox(const KelvoImage* image) {
  // The box starts inverted, so right stays -1 on an image with no ink, which is what the
  // ASSERT_GE on ink.right catches.
  KelvoRect box{INT32_MAX, INT32_MAX, -1, -1};
  for (int y = 0; y < iGetImageHeight(image); ++y) {
    const unsigned char* row = iGetImageBits(image) + size_t(y) * size_t(iGetImagePitch(image));
    for (int x = 0; x < iGetImageWidth(image); ++x) {
      // A pixel counts as paper only if all three bytes exceed 200. Light anti-aliased edges
      // therefore fall outside the box.
      if (row[x * 3] > 200 && row[x * 3 + 1] > 200 && row[x * 3 + 2] > 200) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x + 1);
      box.bottom = std::max(box.bottom, y + 1);
    }
  }
  return box;
}

ImagePtr whiteImage(int w, int h) {
  ImagePtr image(iCreateImage(w, h, KELVO_IMAGE_COLOR));
  // Filling pitch times height also whitens any row padding.
  std::memset(iGetImageBits(image.get()), 255, size_t(iGetImagePitch(image.get())) * size_t(h));
  return image;
}

// The text lands inside the cell that the layout gives: at the corner's margins, at the
// measured extent.
TEST(OverlayList, DrawsAtTheCornerOfTheImageOrItsRoi) {
  for (int32_t position = 1; position <= 4; ++position) {
    SCOPED_TRACE(position);
    OverlayList list;
    list.addWatermark(watermark(u"HXH", position, 0x000000));
    ImagePtr image = whiteImage(1280, 720);
    // Placed in the ROI when one is set.
    KelvoRect roi{100, 60, 740, 540};
    iSetImageROI(image.get(), &roi);
    list.drawByCorner(image.get());
    iResetImageROI(image.get());
    KelvoFont font{};
    font.height = kelvo::overlayFontHeight(640);
    font.width = kelvo::overlayFontWidth(font.height);
    int32_t cx = 0, cy = 0;
    ASSERT_TRUE(iGetImageTextExtent(&font, u"HXH", &cx, &cy));
    const auto l = kelvo::cornerLayout(640, 480, cx, cy, position);
    const KelvoRect ink = inkBox(image.get());
    ASSERT_GE(ink.right, 0);
    // The ink must sit inside the layout's cell, shifted by the ROI's origin.
    EXPECT_GE(ink.left, roi.left + l.x);
    EXPECT_GE(ink.top, roi.top + l.y);
    EXPECT_LE(ink.right, roi.left + l.x + cx);
    EXPECT_LE(ink.bottom, roi.top + l.y + cy);
    // Glyphs fill most of the cell's width.
    EXPECT_GT(ink.right - ink.left, cx / 2);
  }
}

TEST(OverlayList, LaterOverlaysAreDrawnOverEarlierOnes) {
  OverlayList list;
  list.addWatermark(watermark(u"MMMM", 1, 0x0000FF));
  list.addWatermark(watermark(u"MMMM", 1, 0xFF0000));
  ImagePtr image = whiteImage(640, 480);
  list.drawByCorner(image.get());
  // Byte 0 high with byte 2 low is counted as "blue", and the reverse as "red".
  auto dominant = [](const KelvoImage* img) {
    long blue = 0, redCount = 0;
    for (int y = 0; y < iGetImageHeight(img); ++y) {
      const unsigned char* row = iGetImageBits(img) + size_t(y) * size_t(iGetImagePitch(img));
      for (int x = 0; x < iGetImageWidth(img); ++x) {
        if (row[x * 3] > 200 && row[x * 3 + 2] < 60) ++blue;
        if (row[x * 3 + 2] > 200 && row[x * 3] < 60) ++redCount;
      }
    }
    return std::pair{blue, redCount};
  };
  // The later watermark, 0xFF0000, lands in byte 0. Drawn over the same text at the same corner,
  // it covers every pixel of the earlier 0x0000FF one, so no byte-2 pixel remains.
  auto [blue, red] = dominant(image.get());
  EXPECT_GT(blue, 50);
  EXPECT_EQ(red, 0);
  // Entry 1 is the later watermark. With it gone, only the 0x0000FF text is drawn, and it shows up
  // in byte 2.
  list.removeWatermark(list.drawingOrder()[1].watermark);
  ImagePtr again = whiteImage(640, 480);
  list.drawByCorner(again.get());
  auto [blue2, red2] = dominant(again.get());
  EXPECT_EQ(blue2, 0);
  EXPECT_GT(red2, 50);
}

// On a document the text sits at the document's corner, measured from its own size.
TEST(OverlayList, DrawsAtTheCornerOfADocument) {
  OverlayList list;
  list.addWatermark(watermark(u"HXH", 1, 0x000000));
  ImagePtr image = whiteImage(800, 600);
  // The quad's corners give a 500 x 400 document with its top-left at 200, 100.
  const DetectedQuad quad{{{200, 100}, {700, 100}, {700, 500}, {200, 500}}};
  list.drawOnQuad(image.get(), quad);
  const KelvoRect ink = inkBox(image.get());
  // Document 500 x 400: font height 25, margins 8 and 7.
  EXPECT_GE(ink.left, 200 + 8);
  EXPECT_GE(ink.top, 100 + 7);
  // The upper bounds are loose: the first glyph starts within 10 pixels of the margin, and the
  // text ends within 40 pixels of the document's top.
  EXPECT_LT(ink.left, 200 + 8 + 10);
  EXPECT_LT(ink.bottom, 100 + 7 + 40);
}

}  // namespace
