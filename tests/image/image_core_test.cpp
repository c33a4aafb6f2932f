// SPDX-License-Identifier: MIT
// Image life, queries, raw frames and the region of interest.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "image_test_util.h"

namespace kelvo::test {
namespace {

// The cases show type 1 with three bytes per pixel and type 2 with one, each row rounded up to a
// multiple of four. For example, width 5 of type 1 is 15 bytes and gives a pitch of 16, and width
// 3 of type 2 is 3 bytes and gives 4.
TEST(ImageCore, CreateGivesZeroedImageWithFourBytePitch) {
  struct Case {
    int width, type, pitch;
  };
  for (const Case c : {Case{1, 1, 4}, Case{5, 1, 16}, Case{4, 1, 12}, Case{5, 2, 8},
                       Case{8, 2, 8}, Case{3, 2, 4}}) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " type " << c.type);
    ImagePtr image(iCreateImage(c.width, 3, c.type));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(iGetImageWidth(image.get()), c.width);
    EXPECT_EQ(iGetImageHeight(image.get()), 3);
    EXPECT_EQ(iGetImageType(image.get()), c.type);
    EXPECT_EQ(iGetImagePitch(image.get()), c.pitch);
    // A new image reports 0 DPI, which is distinct from the -1 that every query returns for a null
    // handle.
    EXPECT_EQ(iGetImageXDPI(image.get()), 0);
    const uint8_t* bits = iGetImageBits(image.get());
    // Every byte is checked, including the row padding, over all three rows.
    for (int i = 0; i < c.pitch * 3; ++i) ASSERT_EQ(bits[i], 0);
    KelvoRect roi{};
    // The default ROI is the whole image, with right and bottom exclusive, so right equals the
    // width.
    ASSERT_EQ(iGetImageROI(image.get(), &roi), 1);
    EXPECT_EQ(roi.left, 0);
    EXPECT_EQ(roi.top, 0);
    EXPECT_EQ(roi.right, c.width);
    EXPECT_EQ(roi.bottom, 3);
  }
}

// Failure is null for constructors, -1 for integer queries and 0 for setters, which return 1 on
// success.
TEST(ImageCore, BadArgumentsGiveFailureValues) {
  EXPECT_EQ(iCreateImage(0, 10, 1), nullptr);
  EXPECT_EQ(iCreateImage(10, -1, 1), nullptr);
  EXPECT_EQ(iCreateImage(10, 10, 3), nullptr);
  EXPECT_EQ(iCreateImage(10, 10, 0), nullptr);
  EXPECT_EQ(iCreateImage(65535, 65535, 1), nullptr);  // far beyond any camera
  EXPECT_EQ(iCloneImage(nullptr), nullptr);
  // Releasing null has no result to check; the test only requires that it returns.
  iReleaseImage(nullptr);
  EXPECT_EQ(iGetImageWidth(nullptr), -1);
  EXPECT_EQ(iGetImageHeight(nullptr), -1);
  EXPECT_EQ(iGetImagePitch(nullptr), -1);
  EXPECT_EQ(iGetImageType(nullptr), -1);
  EXPECT_EQ(iGetImageXDPI(nullptr), -1);
  EXPECT_EQ(iGetImageYDPI(nullptr), -1);
  EXPECT_EQ(iGetImageBits(nullptr), nullptr);
  EXPECT_EQ(iSetImageDPI(nullptr, 1, 1), 0);
  KelvoRect rect{0, 0, 1, 1};
  EXPECT_EQ(iSetImageROI(nullptr, &rect), 0);
  EXPECT_EQ(iResetImageROI(nullptr), 0);
  EXPECT_EQ(iGetImageROI(nullptr, &rect), 0);
  // With a real image, these calls reach the checks on the rect pointer and the DPI values instead
  // of failing on the handle.
  ImagePtr image(iCreateImage(4, 4, 1));
  EXPECT_EQ(iSetImageROI(image.get(), nullptr), 0);
  EXPECT_EQ(iGetImageROI(image.get(), nullptr), 0);
  EXPECT_EQ(iSetImageDPI(image.get(), -1, 300), 0);
  uint8_t data[64] = {};
  // The arguments are width, height, type, data, stride and row order; 12 is the smallest stride
  // for 4 pixels of 3 bytes. The cases reject null data, a short stride, row order 3 and type 5.
  EXPECT_EQ(iCreateImageFromRawData(4, 4, 1, nullptr, 12, 2), nullptr);
  EXPECT_EQ(iCreateImageFromRawData(4, 4, 1, data, 11, 2), nullptr);  // stride < row
  EXPECT_EQ(iCreateImageFromRawData(4, 4, 1, data, 12, 3), nullptr);
  EXPECT_EQ(iCreateImageFromRawData(4, 4, 5, data, 12, 2), nullptr);
}

// A device frame is 24-bit BGR, bottom-up, padded rows: the image must come out upright.
TEST(ImageCore, RawFrameBottomUpIsTurnedUpright) {
  // A row needs 9 bytes, so 3 padding bytes of 0xEE sit at the end of each memory row; a pixel of
  // 238 would show that padding was read as image data.
  const int width = 3, height = 2, stride = 12;
  std::vector<uint8_t> frame(stride * height, 0xEE);
  // Bottom row of the picture first in memory.
  for (int x = 0; x < width; ++x) {
    std::memcpy(&frame[x * 3], "\x01\x02\x03", 3);           // bottom row
    std::memcpy(&frame[stride + x * 3], "\x0A\x0B\x0C", 3);  // top row
  }
  // Row order 2 reverses the rows, so memory row 1 (10,11,12) becomes image row 0.
  ImagePtr bottomUp(iCreateImageFromRawData(width, height, 1, frame.data(), stride, 2));
  ASSERT_NE(bottomUp, nullptr);
  EXPECT_EQ(pixelAt(bottomUp.get(), 0, 0), (Bgr{10, 11, 12}));
  // The last pixel of the bottom image row comes from bytes 6..8 of memory row 0, just before its
  // padding.
  EXPECT_EQ(pixelAt(bottomUp.get(), 2, 1), (Bgr{1, 2, 3}));
  // Row order 1 keeps the memory order, so image row 0 is the first memory row.
  ImagePtr topDown(iCreateImageFromRawData(width, height, 1, frame.data(), stride, 1));
  ASSERT_NE(topDown, nullptr);
  EXPECT_EQ(pixelAt(topDown.get(), 0, 0), (Bgr{1, 2, 3}));
  // The copy does not depend on the caller's buffer afterwards.
  frame.assign(frame.size(), 0);
  // The pixel is still (10,11,12) after the source was zeroed, which shows the pixels were copied
  // at creation.
  EXPECT_EQ(pixelAt(bottomUp.get(), 1, 0), (Bgr{10, 11, 12}));
}

TEST(ImageCore, CloneCopiesPixelsResolutionAndRoi) {
  ImagePtr image(iCreateImage(6, 4, 1));
  setPixel(image.get(), 5, 3, {1, 2, 3});
  ASSERT_EQ(iSetImageDPI(image.get(), 300, 150), 1);
  const KelvoRect roi{1, 1, 5, 3};
  ASSERT_EQ(iSetImageROI(image.get(), &roi), 1);
  ImagePtr clone(iCloneImage(image.get()));
  ASSERT_NE(clone, nullptr);
  // The clone has its own pixel buffer, so the writes below cannot reach the original.
  EXPECT_NE(iGetImageBits(clone.get()), iGetImageBits(image.get()));
  EXPECT_EQ(pixelAt(clone.get(), 5, 3), (Bgr{1, 2, 3}));
  EXPECT_EQ(iGetImageXDPI(clone.get()), 300);
  EXPECT_EQ(iGetImageYDPI(clone.get()), 150);
  KelvoRect got{};
  iGetImageROI(clone.get(), &got);
  // A byte compare is meaningful because KelvoRect is four 4-byte fields with no padding, as
  // layouts.h pins.
  EXPECT_EQ(std::memcmp(&got, &roi, sizeof roi), 0);
  setPixel(clone.get(), 5, 3, {9, 9, 9});
  EXPECT_EQ(pixelAt(image.get(), 5, 3), (Bgr{1, 2, 3}));
}

// A new ROI is the intersection with the image. If that intersection is empty, the call returns 0
// and the ROI stays as it was, here the whole image.
TEST(ImageCore, RoiIsClippedToTheImage) {
  struct Case {
    KelvoRect in;
    int result;
    KelvoRect out;
  };
  const KelvoRect whole{0, 0, 10, 8};
  // For example, {-5,-5,4,4} clips to {0,0,4,4}, and {8,6,100,100} on a 10x8 image clips to
  // {8,6,10,8}. The INT32 extremes check that clipping does not overflow.
  const Case cases[] = {
      {{2, 3, 6, 7}, 1, {2, 3, 6, 7}},
      {{-5, -5, 4, 4}, 1, {0, 0, 4, 4}},
      {{8, 6, 100, 100}, 1, {8, 6, 10, 8}},
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 1, whole},
      {{4, 4, 4, 6}, 0, whole},      // empty width
      {{6, 2, 3, 5}, 0, whole},      // reversed
      {{10, 0, 12, 8}, 0, whole},    // entirely right of the image
      {{0, -3, 10, 0}, 0, whole},    // entirely above
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.left << "," << c.in.top << "," << c.in.right << ","
                                    << c.in.bottom);
    // Each case uses a new image, so a rejected ROI is compared against the default whole-image
    // ROI.
    ImagePtr image(iCreateImage(10, 8, 2));
    EXPECT_EQ(iSetImageROI(image.get(), &c.in), c.result);
    KelvoRect got{};
    ASSERT_EQ(iGetImageROI(image.get(), &got), 1);
    EXPECT_EQ(got.left, c.out.left);
    EXPECT_EQ(got.top, c.out.top);
    EXPECT_EQ(got.right, c.out.right);
    EXPECT_EQ(got.bottom, c.out.bottom);
  }
  ImagePtr image(iCreateImage(10, 8, 2));
  const KelvoRect part{1, 1, 2, 2};
  iSetImageROI(image.get(), &part);
  // A reset restores the whole image, as at creation.
  ASSERT_EQ(iResetImageROI(image.get()), 1);
  KelvoRect got{};
  iGetImageROI(image.get(), &got);
  EXPECT_EQ(got.right, 10);
  EXPECT_EQ(got.bottom, 8);
  // Size queries report the whole image whatever the ROI.
  iSetImageROI(image.get(), &part);
  // The size queries read the full image and ignore the ROI set just above.
  EXPECT_EQ(iGetImageWidth(image.get()), 10);
}

}  // namespace
}  // namespace kelvo::test
