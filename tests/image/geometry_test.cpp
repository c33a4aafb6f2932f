// SPDX-License-Identifier: MIT
// Copy, flips, mirror and turns on an asymmetric picture, with and without ROI, in place and not.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "image_test_util.h"

namespace kelvo::test {
namespace {

constexpr int kW = 7;
constexpr int kH = 5;

// Every pixel different, in every channel, so any wrong mapping shows.
Bgr patternAt(int x, int y) {
  return {static_cast<uint8_t>(x * 16 + y), static_cast<uint8_t>(100 + x * 7 + y),
          static_cast<uint8_t>(200 + y * 9 - x)};
}

ImagePtr makePattern(int type) {
  ImagePtr image(iCreateImage(kW, kH, type));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) setPixel(image.get(), x, y, patternAt(x, y));
  return image;
}

using Transform = int (*)(KelvoImage*, const KelvoImage*);

struct GeometryCase {
  const char* name;
  Transform transform;
  bool quarter;
  // Source pixel (in ROI coordinates) that lands at destination (x, y) of a w x h source ROI.
  std::function<void(int x, int y, int w, int h, int& sx, int& sy)> from;
};

const GeometryCase kCases[] = {
    {"copy", iCopyImage, false,
     [](int x, int y, int, int, int& sx, int& sy) { sx = x, sy = y; }},
    {"flip", iFlipImage, false,
     [](int x, int y, int, int h, int& sx, int& sy) { sx = x, sy = h - 1 - y; }},
    {"mirror", iMirrorImage, false,
     [](int x, int y, int w, int, int& sx, int& sy) { sx = w - 1 - x, sy = y; }},
    {"half", iRotateImage180, false,
     [](int x, int y, int w, int h, int& sx, int& sy) { sx = w - 1 - x, sy = h - 1 - y; }},
    // A left (counter-clockwise) turn brings the top-right corner to the top-left.
    {"left", iRotateImageLeft, true,
     [](int x, int y, int w, int, int& sx, int& sy) { sx = w - 1 - y, sy = x; }},
    // A right (clockwise) turn brings the bottom-left corner to the top-left.
    {"right", iRotateImageRight, true,
     [](int x, int y, int, int h, int& sx, int& sy) { sx = y, sy = h - 1 - x; }},
};

struct Variant {
  int caseIndex;
  int type;
  bool withRoi;
  bool inPlace;
};

std::string variantName(const testing::TestParamInfo<Variant>& info) {
  const Variant& v = info.param;
  return std::string(kCases[v.caseIndex].name) + (v.type == 1 ? "_colour" : "_grey") +
         (v.withRoi ? "_roi" : "_whole") + (v.inPlace ? "_inplace" : "_separate");
}

class Geometry : public testing::TestWithParam<Variant> {};

TEST_P(Geometry, MovesEveryPixelWhereItBelongs) {
  const Variant v = GetParam();
  const GeometryCase& c = kCases[v.caseIndex];
  ImagePtr source = makePattern(v.type);
  const KelvoRect roi = v.withRoi ? KelvoRect{1, 1, 6, 4} : KelvoRect{0, 0, kW, kH};
  iSetImageROI(source.get(), &roi);
  const int w = roi.right - roi.left, h = roi.bottom - roi.top;

  if (v.inPlace) {
    if (c.quarter) {
      // A quarter turn cannot land in its own source.
      EXPECT_EQ(c.transform(source.get(), source.get()), 0);
      ImagePtr untouched = makePattern(v.type);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          ASSERT_EQ(pixelAt(source.get(), x, y), pixelAt(untouched.get(), x, y));
      return;
    }
    ASSERT_EQ(c.transform(source.get(), source.get()), 1);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const bool inside = x >= roi.left && x < roi.right && y >= roi.top && y < roi.bottom;
        Bgr expected = patternAt(x, y);
        if (inside) {
          int sx = 0, sy = 0;
          c.from(x - roi.left, y - roi.top, w, h, sx, sy);
          expected = patternAt(sx + roi.left, sy + roi.top);
        }
        if (v.type == 2) expected.b = expected.r = expected.g;
        ASSERT_EQ(pixelAt(source.get(), x, y), expected) << "at " << x << "," << y;
      }
    }
    return;
  }

  const int dw = c.quarter ? h : w, dh = c.quarter ? w : h;
  ImagePtr destination(iCreateImage(dw, dh, v.type));
  // A destination of the wrong size is refused and left alone.
  ImagePtr wrong(iCreateImage(dw + 1, dh, v.type));
  EXPECT_EQ(c.transform(wrong.get(), source.get()), 0);
  ASSERT_EQ(c.transform(destination.get(), source.get()), 1);
  for (int y = 0; y < dh; ++y) {
    for (int x = 0; x < dw; ++x) {
      int sx = 0, sy = 0;
      c.from(x, y, w, h, sx, sy);
      Bgr expected = patternAt(sx + roi.left, sy + roi.top);
      if (v.type == 2) expected.b = expected.r = expected.g;
      ASSERT_EQ(pixelAt(destination.get(), x, y), expected) << "at " << x << "," << y;
    }
  }
}

std::vector<Variant> allVariants() {
  std::vector<Variant> out;
  for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i)
    for (int type : {1, 2})
      for (bool roi : {false, true})
        for (bool inPlace : {false, true}) out.push_back({i, type, roi, inPlace});
  return out;
}

INSTANTIATE_TEST_SUITE_P(AllTransforms, Geometry, testing::ValuesIn(allVariants()), variantName);

// The destination's own ROI receives the result; its other pixels stay.
TEST(GeometryRoi, WritesOnlyTheDestinationRoi) {
  ImagePtr source = makePattern(1);
  const KelvoRect part{0, 0, 2, 3};
  iSetImageROI(source.get(), &part);
  ImagePtr destination(iCreateImage(6, 6, 1));
  fill(destination.get(), {9, 9, 9});
  const KelvoRect target{2, 1, 5, 3};  // 3 x 2: a turned 2 x 3
  iSetImageROI(destination.get(), &target);
  ASSERT_EQ(iRotateImageRight(destination.get(), source.get()), 1);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      if (!inside) {
        ASSERT_EQ(pixelAt(destination.get(), x, y), (Bgr{9, 9, 9}));
      } else {
        const int dx = x - 2, dy = y - 1;
        ASSERT_EQ(pixelAt(destination.get(), x, y), patternAt(dy, 3 - 1 - dx));
      }
    }
  }
}

// Copies between types convert: the barcode path makes a grey copy of a colour region and
// flips it in place.
TEST(GeometryRoi, ColourToGreyConvertsAndFlipsInPlace) {
  ImagePtr source(iCreateImage(4, 2, 1));
  setPixel(source.get(), 0, 0, {0, 0, 255});  // pure red
  setPixel(source.get(), 1, 0, {255, 0, 0});  // pure blue
  setPixel(source.get(), 0, 1, {255, 255, 255});
  ImagePtr grey(iCreateImage(4, 2, 2));
  ASSERT_EQ(iColorImage2Gray(grey.get(), source.get()), 1);
  // Luma weights: red 0.299, blue 0.114.
  EXPECT_NEAR(pixelAt(grey.get(), 0, 0).g, 76, 1);
  EXPECT_NEAR(pixelAt(grey.get(), 1, 0).g, 29, 1);
  EXPECT_EQ(pixelAt(grey.get(), 0, 1).g, 255);
  ASSERT_EQ(iFlipImage(grey.get(), grey.get()), 1);
  EXPECT_EQ(pixelAt(grey.get(), 0, 0).g, 255);
  EXPECT_NEAR(pixelAt(grey.get(), 0, 1).g, 76, 1);
  // In place on a colour image the pixels turn grey and the type stays.
  ASSERT_EQ(iColorImage2Gray(source.get(), source.get()), 1);
  EXPECT_EQ(iGetImageType(source.get()), 1);
  const Bgr p = pixelAt(source.get(), 0, 0);
  EXPECT_TRUE(p.b == p.g && p.g == p.r);
  EXPECT_EQ(iColorImage2Gray(nullptr, source.get()), 0);
  EXPECT_EQ(iCopyImage(grey.get(), nullptr), 0);
}

}  // namespace
}  // namespace kelvo::test

namespace kelvo::test {
namespace {

// Camera-sized rows take the wide code paths; every pixel is checked against the plain
// definition of each turn, for odd sizes and a ROI that starts off the image's corner.
TEST(GeometryLarge, TurnsAndMirrorsOfLargeOddImagesAreExact) {
  for (int type : {1, 2}) {
    SCOPED_TRACE(type);
    const int w = 203, h = 131;
    ImagePtr source(iCreateImage(w, h, type));
    uint32_t state = 1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        state = state * 1664525u + 1013904223u;
        setPixel(source.get(), x, y,
                 {uint8_t(state >> 8), uint8_t(state >> 16), uint8_t(state >> 24)});
      }
    const KelvoRect roi{3, 5, 200, 130};
    iSetImageROI(source.get(), &roi);
    const int rw = roi.right - roi.left, rh = roi.bottom - roi.top;
    auto src = [&](int x, int y) { return pixelAt(source.get(), x + roi.left, y + roi.top); };
    ImagePtr left(iCreateImage(rh, rw, type)), right(iCreateImage(rh, rw, type));
    ImagePtr mirror(iCreateImage(rw, rh, type)), half(iCreateImage(rw, rh, type));
    ASSERT_EQ(iRotateImageLeft(left.get(), source.get()), 1);
    ASSERT_EQ(iRotateImageRight(right.get(), source.get()), 1);
    ASSERT_EQ(iMirrorImage(mirror.get(), source.get()), 1);
    ASSERT_EQ(iRotateImage180(half.get(), source.get()), 1);
    for (int y = 0; y < rw; ++y)
      for (int x = 0; x < rh; ++x) {
        ASSERT_EQ(pixelAt(left.get(), x, y), src(rw - 1 - y, x)) << "left " << x << "," << y;
        ASSERT_EQ(pixelAt(right.get(), x, y), src(y, rh - 1 - x)) << "right " << x << "," << y;
      }
    for (int y = 0; y < rh; ++y)
      for (int x = 0; x < rw; ++x) {
        ASSERT_EQ(pixelAt(mirror.get(), x, y), src(rw - 1 - x, y));
        ASSERT_EQ(pixelAt(half.get(), x, y), src(rw - 1 - x, rh - 1 - y));
      }
    // In place, the half turn twice gives the picture back.
    ImagePtr copy(iCloneImage(source.get()));
    ASSERT_EQ(iRotateImage180(copy.get(), copy.get()), 1);
    ASSERT_EQ(iRotateImage180(copy.get(), copy.get()), 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(pixelAt(copy.get(), x, y), pixelAt(source.get(), x, y));
  }
}

}  // namespace
}  // namespace kelvo::test
