// SPDX-License-Identifier: MIT
// The eight filters: what each does to a picture, ROI handling and in-place forms.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "image_test_util.h"

namespace kelvo::test {
namespace {

// The Mersenne Twister is seeded, so a given seed yields the same picture on every run. Each pixel
// consumes one 32-bit draw: its low byte becomes blue, the next byte green and the third red.
ImagePtr randomImage(int width, int height, int type, unsigned seed) {
  ImagePtr image(iCreateImage(width, height, type));
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto v = random();
      setPixel(image.get(), x, y,
               {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                static_cast<uint8_t>(v >> 16)});
    }
  }
  return image;
}

using Filter = std::function<int(KelvoImage*, const KelvoImage*)>;

// Each case pairs a label, used only to name the generated tests, with a callable of the common
// two-argument shape (destination, source).
struct FilterCase {
  const char* name;
  Filter run;
};

// The instantiation below indexes this array through Range(0, 8), so that range must grow with it.
// Threshold is wrapped in a lambda to fix its level at 100.
const FilterCase kFilters[] = {
    {"grey", iGrayScaleImage},
    {"threshold", [](KelvoImage* d, const KelvoImage* s) { return iThresholdImage(d, s, 100); }},
    {"adaptive", iAdaptiveThresholdImage},
    {"denoise", iDenoisingImage},
    {"invert", iReverseImage},
    {"dim", iDimImage},
    {"sharpen", iSharpenImage},
    {"background", iRemoveImageBkColor},
};

// The parameters are the index into kFilters and the image type, where 1 is colour and 2 is grey.
class Filters : public testing::TestWithParam<std::tuple<int, int>> {};

// Every filter works on the ROI only, in place, and a separate destination receives exactly
// what the in-place form produces.
TEST_P(Filters, RunOnTheRoiInPlaceAndIntoADestination) {
  const auto [index, type] = GetParam();
  const FilterCase& f = kFilters[index];
  // The fixed seed 7 makes any failure reproducible.
  ImagePtr inPlace = randomImage(64, 48, type, 7);
  // The clone has no ROI. It serves as the reference for the pixels outside the region and as the
  // source for the separate-destination run.
  ImagePtr original(iCloneImage(inPlace.get()));
  // The fields are left, top, right and bottom, with right and bottom exclusive, as the inside
  // test shows. This gives a 40 x 33 region.
  const KelvoRect roi{5, 7, 45, 40};
  iSetImageROI(inPlace.get(), &roi);
  // Passing the same image as destination and source selects the in-place form.
  ASSERT_EQ(f.run(inPlace.get(), inPlace.get()), 1);
  EXPECT_EQ(iGetImageType(inPlace.get()), type);
  // A filter that silently does nothing would pass the outside check. One differing pixel inside
  // the ROI is enough to prove it acted.
  bool changedInside = false;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= roi.left && x < roi.right && y >= roi.top && y < roi.bottom;
      if (!inside) {
        ASSERT_EQ(pixelAt(inPlace.get(), x, y), pixelAt(original.get(), x, y)) << x << "," << y;
      } else if (!(pixelAt(inPlace.get(), x, y) == pixelAt(original.get(), x, y))) {
        changedInside = true;
      }
    }
  }
  // Greying an image that is already grey may leave every pixel as it was, so only that one
  // pairing skips the change check.
  if (!(type == 2 && std::string(f.name) == "grey")) {
    EXPECT_TRUE(changedInside);
  }

  iSetImageROI(original.get(), &roi);
  // The destination has no ROI and is exactly the ROI's size. Its pixel (0, 0) must equal in-place
  // pixel (5, 7).
  ImagePtr destination(iCreateImage(roi.right - roi.left, roi.bottom - roi.top, type));
  ASSERT_EQ(f.run(destination.get(), original.get()), 1);
  for (int y = 0; y < roi.bottom - roi.top; ++y)
    for (int x = 0; x < roi.right - roi.left; ++x)
      ASSERT_EQ(pixelAt(destination.get(), x, y), pixelAt(inPlace.get(), x + roi.left, y + roi.top));

  // A 3 x 3 destination does not match the 40 x 33 source ROI, so the call must return 0.
  ImagePtr wrongSize(iCreateImage(3, 3, type));
  EXPECT_EQ(f.run(wrongSize.get(), original.get()), 0);
  EXPECT_EQ(f.run(nullptr, nullptr), 0);
  EXPECT_EQ(f.run(inPlace.get(), nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(
    AllFilters, Filters, testing::Combine(testing::Range(0, 8), testing::Values(1, 2)),
    [](const testing::TestParamInfo<std::tuple<int, int>>& p) {
      // Names must be unique identifiers, for example "adaptive_grey" or "threshold_colour".
      return std::string(kFilters[std::get<0>(p.param)].name) +
             (std::get<1>(p.param) == 1 ? "_colour" : "_grey");
    });

// A page lit from one side: paper from 60 (left) to 240 (right), ink at 40% of the local
// paper. Ink on the bright side (96) is brighter than paper on the dark side, so no single
// level separates them. Ink strokes are 3 pixels wide, like print.
struct Page {
  ImagePtr image;
  // Row-major mask, indexed y * 320 + x.
  std::vector<uint8_t> ink;    // 1 where a stroke is
  // The 4-pixel margin keeps stroke edges, which a filter may legitimately blur, out of the paper
  // count.
  std::vector<uint8_t> paper;  // 1 where paper lies at least 4 pixels from any stroke
};

// The page is 320 x 240, made of 10 x 10 cells of 32 x 24 pixels, each holding one cross. Tint is
// the paper colour and inkColour is blended into the stroke pixels.
Page unevenPage(int type, Bgr tint = {255, 255, 255}, Bgr inkColour = {0, 0, 0}) {
  const int w = 320, h = 240;
  Page page{ImagePtr(iCreateImage(w, h, type)), std::vector<uint8_t>(w * h),
            std::vector<uint8_t>(w * h)};
  auto isInk = [](int x, int y) {
    // For example, x = 45 gives cellX 13, which is just right of the vertical stroke at columns 10
    // to 12.
    const int cellX = x % 32, cellY = y % 24;
    // A little "letter" per cell: a vertical and a horizontal stroke.
    return (cellX >= 10 && cellX < 13 && cellY >= 6 && cellY < 18) ||
           (cellY >= 10 && cellY < 13 && cellX >= 10 && cellX < 22);
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Brightness runs from 60/255 at the left to 240/255 at the right, times 0.9 at the top
      // rising to 1.0 at the bottom. White paper at the top-left corner therefore comes out as 54.
      const double light = (60 + 180.0 * x / (w - 1)) / 255.0 * (0.9 + 0.1 * y / (h - 1));
      const bool ink = isInk(x, y);
      page.ink[y * w + x] = ink;
      bool nearInk = false;
      for (int dy = -4; dy <= 4 && !nearInk; ++dy)
        for (int dx = -4; dx <= 4 && !nearInk; ++dx) nearInk = isInk(x + dx + 32, y + dy + 24);
      page.paper[y * w + x] = !nearInk;
      auto shade = [&](uint8_t paperValue, uint8_t inkValue) {
        // Black ink gives a base of 0.4 * 255 = 102. At the bright right edge that becomes about
        // 96, which is brighter than the paper on the dark side.
        const double base = ink ? 0.4 * paperValue + inkValue * 0.4 : paperValue;
        // The clamp keeps the product within a byte before the narrowing cast.
        return static_cast<uint8_t>(std::clamp(base * light, 0.0, 255.0));
      };
      // The channels are passed in Bgr order, so each shade pairs the matching tint and ink
      // channel.
      setPixel(page.image.get(), x, y,
               {shade(tint.b, inkColour.b), shade(tint.g, inkColour.g), shade(tint.r, inkColour.r)});
    }
  }
  return page;
}

TEST(FilterEffect, AdaptiveThresholdGivesCleanBlackTextOnWhite) {
  for (int type : {1, 2}) {
    SCOPED_TRACE(type);
    Page page = unevenPage(type);
    ASSERT_EQ(iAdaptiveThresholdImage(page.image.get(), page.image.get()), 1);
    int inkTotal = 0, inkBlack = 0, paperTotal = 0, paperWhite = 0;
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 320; ++x) {
        const Bgr p = pixelAt(page.image.get(), x, y);
        // Every output pixel must be pure black or pure white. That is why the counts below look
        // at green alone.
        ASSERT_TRUE((p == Bgr{0, 0, 0}) || (p == Bgr{255, 255, 255})) << "not binary";
        if (page.ink[y * 320 + x]) {
          ++inkTotal;
          inkBlack += p.g == 0;
        } else if (page.paper[y * 320 + x]) {
          ++paperTotal;
          paperWhite += p.g == 255;
        }
      }
    }
    // Each cell has 36 + 36 - 9 = 63 stroke pixels, so there are 6300 in all. At least 6111 of
    // them must come out black.
    EXPECT_GE(inkBlack, inkTotal * 97 / 100);
    // Paper pixels beside strokes are not counted, because they belong to neither mask.
    EXPECT_EQ(paperWhite, paperTotal);  // not one speck on the paper
  }
}

TEST(FilterEffect, ThresholdSplitsAtTheLevel) {
  ImagePtr image(iCreateImage(4, 1, 1));
  setPixel(image.get(), 0, 0, {100, 100, 100});
  setPixel(image.get(), 1, 0, {101, 101, 101});
  // With luma weight 0.299, pure red has a luma of 76, which is below 100 and so goes black.
  setPixel(image.get(), 2, 0, {0, 0, 255});  // red: luma 76
  setPixel(image.get(), 3, 0, {255, 255, 255});
  ASSERT_EQ(iThresholdImage(image.get(), image.get(), 100), 1);
  // A value equal to the level goes black and 101 goes white: only values above the level turn
  // white.
  EXPECT_EQ(pixelAt(image.get(), 0, 0), (Bgr{0, 0, 0}));
  EXPECT_EQ(pixelAt(image.get(), 1, 0), (Bgr{255, 255, 255}));
  EXPECT_EQ(pixelAt(image.get(), 2, 0), (Bgr{0, 0, 0}));
  EXPECT_EQ(pixelAt(image.get(), 3, 0), (Bgr{255, 255, 255}));
  // Levels outside 0 to 255 are refused.
  EXPECT_EQ(iThresholdImage(image.get(), image.get(), 256), 0);
  EXPECT_EQ(iThresholdImage(image.get(), image.get(), -1), 0);
}

TEST(FilterEffect, BackgroundRemovalWhitensPaperAndKeepsInkColour) {
  // Warm, uneven light; red ink.
  Page page = unevenPage(1, {170, 220, 255}, {0, 0, 200});
  ASSERT_EQ(iRemoveImageBkColor(page.image.get(), page.image.get()), 1);
  int paperTotal = 0, paperWhite = 0, inkTotal = 0, inkRed = 0;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const Bgr p = pixelAt(page.image.get(), x, y);
      if (page.paper[y * 320 + x]) {
        ++paperTotal;
        // Paper counts as whitened only when all three channels are 235 or more.
        paperWhite += p.b >= 235 && p.g >= 235 && p.r >= 235;
      } else if (page.ink[y * 320 + x]) {
        ++inkTotal;
        // Ink counts as still red when red leads both other channels by more than 40 and green
        // stays below 200, so pale pink is excluded.
        inkRed += p.r > p.g + 40 && p.r > p.b + 40 && p.g < 200;
      }
    }
  }
  EXPECT_GE(paperWhite, paperTotal * 98 / 100);
  EXPECT_GE(inkRed, inkTotal * 90 / 100);
}

TEST(FilterEffect, InvertTwiceIsIdentity) {
  for (int type : {1, 2}) {
    ImagePtr image = randomImage(33, 17, type, 3);
    ImagePtr original(iCloneImage(image.get()));
    ASSERT_EQ(iReverseImage(image.get(), image.get()), 1);
    // One sample pixel checks that inversion maps v to 255 - v. The second inversion must then
    // restore every pixel exactly.
    const Bgr a = pixelAt(image.get(), 5, 5), o = pixelAt(original.get(), 5, 5);
    EXPECT_EQ(a.g, 255 - o.g);
    ASSERT_EQ(iReverseImage(image.get(), image.get()), 1);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 33; ++x) ASSERT_EQ(pixelAt(image.get(), x, y), pixelAt(original.get(), x, y));
  }
}

TEST(FilterEffect, GreyKeepsTypeAndEqualisesChannels) {
  ImagePtr image = randomImage(16, 16, 1, 11);
  ImagePtr original(iCloneImage(image.get()));
  ASSERT_EQ(iGrayScaleImage(image.get(), image.get()), 1);
  EXPECT_EQ(iGetImageType(image.get()), 1);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const Bgr p = pixelAt(image.get(), x, y), o = pixelAt(original.get(), x, y);
      ASSERT_TRUE(p.b == p.g && p.g == p.r);
      // The tolerance of 1 allows for rounding of the luma sum. For example, pure red must give
      // 76, with 75 to 77 accepted.
      ASSERT_NEAR(p.g, 0.114 * o.b + 0.587 * o.g + 0.299 * o.r, 1.0);
    }
  }
}

TEST(FilterEffect, DimDarkensMonotonically) {
  ImagePtr ramp(iCreateImage(256, 1, 2));
  // On this grey ramp, the value at x is x, from 0 to 255.
  for (int x = 0; x < 256; ++x) setPixel(ramp.get(), x, 0, {0, static_cast<uint8_t>(x), 0});
  ASSERT_EQ(iDimImage(ramp.get(), ramp.get()), 1);
  EXPECT_EQ(pixelAt(ramp.get(), 0, 0).g, 0);
  // The brightest value must fall to 200 or less. Dimming must never brighten a value and must
  // keep the order of the ramp.
  EXPECT_LE(pixelAt(ramp.get(), 255, 0).g, 200);
  for (int x = 1; x < 256; ++x) {
    ASSERT_LE(pixelAt(ramp.get(), x, 0).g, x);
    ASSERT_GE(pixelAt(ramp.get(), x, 0).g, pixelAt(ramp.get(), x - 1, 0).g);
  }
}

TEST(FilterEffect, DenoiseRemovesSpecklesAndKeepsEdges) {
  // Left half 60, right half 190; isolated specks of 0 and 255 on both.
  ImagePtr image(iCreateImage(64, 32, 2));
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) setPixel(image.get(), x, y, {0, uint8_t(x < 32 ? 60 : 190), 0});
  // Specks fall every 4 rows and 5 columns, starting at (2, 2). Their value alternates between 255
  // and 0 with the parity of x + y.
  for (int y = 2; y < 30; y += 4) {
    for (int x = 2; x < 62; x += 5) {
      // Columns 30 to 33 are skipped, so no speck touches the step between columns 31 and 32. The
      // nearest specks are at 27 and 37.
      if (x < 30 || x > 33) setPixel(image.get(), x, y, {0, uint8_t((x + y) % 2 ? 255 : 0), 0});
    }
  }
  ASSERT_EQ(iDenoisingImage(image.get(), image.get()), 1);
  // The outer ring of pixels is not checked.
  for (int y = 1; y < 31; ++y) {
    for (int x = 1; x < 63; ++x) {
      // Exact equality demands both that every speck is gone and that the step is not smeared into
      // intermediate values.
      ASSERT_EQ(pixelAt(image.get(), x, y).g, x < 32 ? 60 : 190) << x << "," << y;
    }
  }
}

TEST(FilterEffect, SharpenSteepensEdgesAndLeavesFlatAreas) {
  ImagePtr image(iCreateImage(32, 8, 1));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 32; ++x) {
      // A vertical step from 80 to 160 between columns 15 and 16.
      const uint8_t v = x < 16 ? 80 : 160;
      setPixel(image.get(), x, y, {v, v, v});
    }
  }
  ASSERT_EQ(iSharpenImage(image.get(), image.get()), 1);
  // Columns 4 and 28 lie far from the step, so they must keep their values exactly.
  EXPECT_EQ(pixelAt(image.get(), 4, 4).g, 80);
  EXPECT_EQ(pixelAt(image.get(), 28, 4).g, 160);
  // Sharpening must overshoot on both sides of the step, below 80 on one side and above 160 on the
  // other.
  EXPECT_LT(pixelAt(image.get(), 15, 4).g, 80);   // dark side darker at the edge
  EXPECT_GT(pixelAt(image.get(), 16, 4).g, 160);  // bright side brighter
}

}  // namespace
}  // namespace kelvo::test
