// SPDX-License-Identifier: MIT
// Orientation, ROI, filters and captures of the video settings on small images.
#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo/image.h"
#include "video/orientation.h"
#include "video/video_settings.h"
#include "video_test_util.h"

namespace {

using kelvo::ImagePtr;
using kelvo::OrientationStep;
using kelvo::VideoSettings;

// A colour image whose pixel (x, y) holds x in blue and y in green, so that every pixel tells
// where it came from.
ImagePtr coordinateImage(int w, int h) {
  ImagePtr image(iCreateImage(w, h, KELVO_IMAGE_COLOR));
  for (int y = 0; y < h; ++y) {
    unsigned char* row =
        iGetImageBits(image.get()) + size_t(y) * size_t(iGetImagePitch(image.get()));
    for (int x = 0; x < w; ++x) {
      row[x * 3 + 0] = static_cast<unsigned char>(x);
      row[x * 3 + 1] = static_cast<unsigned char>(y);
      row[x * 3 + 2] = 7;
    }
  }
  return image;
}

struct Pixel {
  int x, y;
  bool operator==(const Pixel&) const = default;
};

Pixel at(const KelvoImage* image, int x, int y) {
  const unsigned char* p =
      iGetImageBits(image) + size_t(y) * size_t(iGetImagePitch(image)) + size_t(x) * 3;
  return {p[0], p[1]};
}

using kelvo::test::samePixels;

// The step applied directly to an already oriented image, with the image library.
ImagePtr applyStep(ImagePtr image, OrientationStep step) {
  const int w = iGetImageWidth(image.get()), h = iGetImageHeight(image.get());
  switch (step) {
    case OrientationStep::RotateLeft:
    case OrientationStep::RotateRight: {
      ImagePtr turned(iCreateImage(h, w, KELVO_IMAGE_COLOR));
      if (step == OrientationStep::RotateLeft)
        iRotateImageLeft(turned.get(), image.get());
      else
        iRotateImageRight(turned.get(), image.get());
      return turned;
    }
    case OrientationStep::Rotate180:
      iRotateImage180(image.get(), image.get());
      break;
    case OrientationStep::Flip:
      iFlipImage(image.get(), image.get());
      break;
    case OrientationStep::Mirror:
      iMirrorImage(image.get(), image.get());
      break;
  }
  return image;
}

// Settings of a fresh object brought to orientation code on a w x h stream.
VideoSettings settingsFor(int32_t code, int w, int h) {
  VideoSettings settings;
  // Reach the code through the steps of a fresh object, as an application would.
  static const std::array<std::vector<OrientationStep>, 9> paths = {{
      {},
      {},
      {OrientationStep::RotateLeft},
      {OrientationStep::RotateRight},
      {OrientationStep::Rotate180},
      {OrientationStep::Flip},
      {OrientationStep::Mirror},
      {OrientationStep::RotateLeft, OrientationStep::Flip},
      {OrientationStep::RotateLeft, OrientationStep::Mirror},
  }};
  int32_t ow = w, oh = h;
  for (OrientationStep s : paths[size_t(code)]) {
    settings.step(s, ow, oh);
    ow = settings.orientedWidth(w, h);
    oh = settings.orientedHeight(w, h);
  }
  EXPECT_EQ(settings.orientation(), code);
  return settings;
}

ImagePtr oriented(int32_t code, int w, int h) {
  return settingsFor(code, w, h).applyOrientation(coordinateImage(w, h));
}

constexpr OrientationStep kSteps[] = {OrientationStep::RotateLeft, OrientationStep::RotateRight,
                                      OrientationStep::Rotate180, OrientationStep::Flip,
                                      OrientationStep::Mirror};

// Every entry of the orientation table is the current transform followed by the step: the frame
// rendered in the new orientation equals the frame of the old orientation with the step applied.
TEST(VideoOrientation, EveryStepComposesWithTheCurrentTransform) {
  for (int32_t code = 1; code <= 8; ++code) {
    for (OrientationStep step : kSteps) {
      SCOPED_TRACE(testing::Message() << "orientation " << code << " step " << int(step));
      const int32_t next = kelvo::nextOrientation(code, step);
      ImagePtr expected = applyStep(oriented(code, 6, 4), step);
      ImagePtr actual = oriented(next, 6, 4);
      EXPECT_TRUE(samePixels(expected.get(), actual.get()));
      EXPECT_EQ(kelvo::swapsAxes(next), iGetImageWidth(actual.get()) == 4);
    }
  }
}

// The display step orients the current frame in one pass into a new image: the same pixels as the
// orientation applied to a copy, and the current frame stays as it was.
TEST(VideoOrientation, OrientedCopyMatchesAndLeavesTheSourceAlone) {
  for (int32_t code = 1; code <= 8; ++code) {
    SCOPED_TRACE(testing::Message() << "orientation " << code);
    const VideoSettings s = settingsFor(code, 7, 5);
    ImagePtr source = coordinateImage(7, 5);
    ImagePtr copy = s.orientedCopy(source.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), source.get());
    EXPECT_TRUE(samePixels(copy.get(), oriented(code, 7, 5).get()));
    EXPECT_TRUE(samePixels(source.get(), coordinateImage(7, 5).get()));
  }
}

TEST(VideoOrientation, TableOfFirstStepsAndRoundTrips) {
  // Rows of the table that the tests above reach only through composition.
  EXPECT_EQ(kelvo::nextOrientation(1, OrientationStep::RotateLeft), 2);
  EXPECT_EQ(kelvo::nextOrientation(5, OrientationStep::Mirror), 4);
  EXPECT_EQ(kelvo::nextOrientation(7, OrientationStep::Rotate180), 8);
  EXPECT_EQ(kelvo::nextOrientation(8, OrientationStep::Flip), 3);

  VideoSettings s;
  s.setRoi({10, 20, 110, 220}, 640, 480);
  const KelvoRect start = s.roi();
  // Four quarter turns to the left, and two half turns, come back to the start.
  for (int i = 0; i < 4; ++i)
    s.step(OrientationStep::RotateLeft, s.orientedWidth(640, 480), s.orientedHeight(640, 480));
  EXPECT_EQ(s.orientation(), 1);
  EXPECT_EQ(std::memcmp(&s.roi(), &start, sizeof start), 0);
  for (int i = 0; i < 2; ++i)
    s.step(OrientationStep::Rotate180, s.orientedWidth(640, 480), s.orientedHeight(640, 480));
  EXPECT_EQ(s.orientation(), 1);
  EXPECT_EQ(std::memcmp(&s.roi(), &start, sizeof start), 0);
  // Flip then mirror is a half turn.
  s.step(OrientationStep::Flip, 640, 480);
  s.step(OrientationStep::Mirror, 640, 480);
  EXPECT_EQ(s.orientation(), 4);
}

TEST(VideoRoi, RotateLeftOn640x480) {
  VideoSettings s;
  s.resetRoi(640, 480);
  ASSERT_TRUE(s.setRoi({10, 20, 110, 220}, 640, 480));
  s.step(OrientationStep::RotateLeft, 640, 480);
  const KelvoRect r = s.roi();
  EXPECT_EQ((std::array{r.left, r.top, r.right, r.bottom}), (std::array{20, 530, 220, 630}));
  EXPECT_EQ(s.orientedWidth(640, 480), 480);
  EXPECT_TRUE(s.roiSet());
}

// After any sequence of steps the ROI still covers the same pixels of the scene.
TEST(VideoRoi, StaysOnTheSameSceneAfterEveryStep) {
  const int w = 12, h = 8;
  const KelvoRect first{2, 1, 7, 4};
  for (OrientationStep a : kSteps) {
    for (OrientationStep b : kSteps) {
      SCOPED_TRACE(testing::Message() << "steps " << int(a) << ", " << int(b));
      VideoSettings s;
      s.resetRoi(w, h);
      ASSERT_TRUE(s.setRoi(first, w, h));
      for (OrientationStep step : {a, b})
        s.step(step, s.orientedWidth(w, h), s.orientedHeight(w, h));
      ImagePtr image = s.applyOrientation(coordinateImage(w, h));
      const KelvoRect r = s.roi();
      ASSERT_EQ((r.right - r.left) * (r.bottom - r.top), 15);
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
          const Pixel p = at(image.get(), x, y);
          EXPECT_TRUE(p.x >= first.left && p.x < first.right && p.y >= first.top &&
                      p.y < first.bottom);
        }
    }
  }
}

TEST(VideoRoi, RefusesRectanglesOutsideTheFrame) {
  VideoSettings s;
  s.resetRoi(640, 480);
  struct Case {
    KelvoRect rect;
    bool accepted;
  };
  const Case cases[] = {
      {{0, 0, 640, 480}, true}, {{0, 0, 641, 480}, false},    {{0, 0, 640, 481}, false},
      {{-1, 0, 10, 10}, false}, {{0, -1, 10, 10}, false},     {{5, 5, 5, 10}, false},
      {{5, 5, 10, 5}, false},   {{639, 479, 640, 480}, true},
  };
  for (const Case& c : cases) {
    const KelvoRect before = s.roi();
    EXPECT_EQ(s.setRoi(c.rect, 640, 480), c.accepted)
        << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
    if (!c.accepted) {
      EXPECT_EQ(std::memcmp(&before, &s.roi(), sizeof before), 0);
    }
  }
  s.resetRoi(640, 480);
  EXPECT_FALSE(s.roiSet());
}

TEST(VideoFilters, EnablingMovesToTheEndAndThresholdKeepsTheLowByte) {
  VideoSettings s;
  s.enableFilter(KELVO_FILTER_GRAY);
  s.enableFilter(KELVO_FILTER_SHARPEN);
  s.enableFilter(KELVO_FILTER_GRAY);
  EXPECT_EQ(s.filters(), (std::vector<int32_t>{KELVO_FILTER_SHARPEN, KELVO_FILTER_GRAY}));
  s.disableFilter(KELVO_FILTER_SHARPEN);
  EXPECT_EQ(s.filters(), (std::vector<int32_t>{KELVO_FILTER_GRAY}));
  s.setThresholdLevel(300);
  EXPECT_EQ(s.thresholdLevel(), 44);
  s.setThresholdLevel(-1);
  EXPECT_EQ(s.thresholdLevel(), 255);
}

// The order shows in the pixels: reverse then threshold differs from threshold then reverse only
// in the pixels at the level itself; dim then threshold differs clearly from threshold then dim.
TEST(VideoFilters, AppliedInEnablingOrder) {
  ImagePtr a = coordinateImage(40, 30);
  ImagePtr b(iCloneImage(a.get()));
  VideoSettings first, second;
  first.setThresholdLevel(10);
  first.enableFilter(KELVO_FILTER_THRESHOLD);
  first.enableFilter(KELVO_FILTER_DIM);
  second.setThresholdLevel(10);
  second.enableFilter(KELVO_FILTER_DIM);
  second.enableFilter(KELVO_FILTER_THRESHOLD);
  first.applyFilters(a.get());
  second.applyFilters(b.get());
  // Threshold last leaves pure black and white; dim last leaves white dimmed.
  ImagePtr expectedB = coordinateImage(40, 30);
  iDimImage(expectedB.get(), expectedB.get());
  iThresholdImage(expectedB.get(), expectedB.get(), 10);
  EXPECT_TRUE(samePixels(b.get(), expectedB.get()));
  EXPECT_FALSE(samePixels(a.get(), b.get()));
}

TEST(VideoCapture, CropsToTheRoiAfterTurning) {
  VideoSettings s;
  s.resetRoi(64, 48);
  s.step(OrientationStep::RotateRight, 64, 48);
  ASSERT_TRUE(s.setRoi({3, 5, 13, 25}, 48, 64));
  auto images = s.renderForCapture(coordinateImage(64, 48), true);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(iGetImageWidth(images[0].get()), 10);
  EXPECT_EQ(iGetImageHeight(images[0].get()), 20);
  // Its first pixel is the ROI's corner of the turned frame.
  ImagePtr turned = s.applyOrientation(coordinateImage(64, 48));
  EXPECT_EQ(at(images[0].get(), 0, 0), at(turned.get(), 3, 5));
  EXPECT_EQ(at(images[0].get(), 9, 19), at(turned.get(), 12, 24));
}

}  // namespace
