// SPDX-License-Identifier: MIT
// Frame conversion: YUYV and MJPEG camera buffers to 24-bit BGR rows bottom-up.
#include "device/frame_converter.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <turbojpeg.h>
#include <vector>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Channels are kept as int, in the blue, green, red byte order the converter writes, so they feed
// EXPECT_NEAR without casts.
struct Bgr {
  int b, g, r;
};

// BT.601 limited range, as a camera would encode a colour.
void encodeYuv(Bgr c, uint8_t& y, uint8_t& u, uint8_t& v) {
  // Worked example for pure red (r = 255): y = ((66 * 255 + 128) >> 8) + 16 = 82, u = ((-38 * 255
  // + 128) >> 8) + 128 = 90 (the shift rounds -37.35 down to -38), v = ((112 * 255 + 128) >> 8) +
  // 128 = 240.
  y = uint8_t(((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8) + 16);
  u = uint8_t(((-38 * c.r - 74 * c.g + 112 * c.b + 128) >> 8) + 128);
  v = uint8_t(((112 * c.r - 94 * c.g - 18 * c.b + 128) >> 8) + 128);
}

// A picture whose rows have distinct colours, so that the row order shows.
Bgr rowColour(int row) {
  const Bgr colours[] = {{0, 0, 255},     {0, 255, 0}, {255, 0, 0},
                         {255, 255, 255}, {0, 0, 0},   {40, 120, 200}};
  // Six colours cycle, so row 6 would repeat row 0's colour.
  return colours[row % 6];
}

void expectNear(const uint8_t* px, Bgr c, int tolerance, const char* where) {
  EXPECT_NEAR(px[0], c.b, tolerance) << where;
  EXPECT_NEAR(px[1], c.g, tolerance) << where;
  EXPECT_NEAR(px[2], c.r, tolerance) << where;
}

TEST(FrameConverter, YuyvRowsComeOutBottomUpWithPaddedStride) {
  for (int width : {6, 7}) {               // an odd width uses the last pair's chroma
    // A pair takes 4 bytes, so width 7 uses 16 bytes of each 20-byte row and width 6 uses 12; the
    // zero padding after that must be skipped by honouring srcStride.
    const int height = 6, srcStride = 20;  // rows padded beyond width * 2
    std::vector<uint8_t> yuyv(size_t(srcStride) * height, 0);
    for (int row = 0; row < height; ++row)
      for (int x = 0; x < width; x += 2) {
        uint8_t y, u, v;
        encodeYuv(rowColour(row), y, u, v);
        uint8_t* p = yuyv.data() + row * srcStride + x * 2;
        p[0] = y;
        p[1] = u;
        // Both pixels of a pair get the same luma, so every pixel in a row should decode to that
        // row's colour.
        p[2] = y;
        p[3] = v;
      }
    FrameConverter c;
    std::vector<uint8_t> out;
    const size_t n =
        c.convert(kFourccYuyv, yuyv.data(), yuyv.size(), width, height, out, srcStride);
    // For width 7 the row holds 21 bytes of pixels, so the stride must be at least that and a
    // multiple of 4.
    const int stride = bgrStride(width);
    ASSERT_EQ(n, size_t(stride) * height);
    EXPECT_EQ(stride % 4, 0);
    for (int row = 0; row < height; ++row)
      for (int x : {0, width - 1})
        expectNear(out.data() + (height - 1 - row) * stride + x * 3, rowColour(row), 3, "yuyv");
  }
}

TEST(FrameConverter, YuyvEveryPixelMatchesTheStandardFormula) {
  // Widths that take the wide path, its tail, and an odd last pixel; random content so that a
  // pixel given its neighbour's chroma or position shows.
  for (int width : {16, 37, 64}) {
    const int height = 3;
    // Each row holds (width + 1) / 2 pairs of 4 bytes with no padding; width 37 gives 19 pairs, 76
    // bytes, the last pair carrying one pixel beyond the picture.
    std::vector<uint8_t> yuyv(size_t(width + 1) / 2 * 4 * height);
    uint32_t seed = 12345;
    for (uint8_t& b : yuyv) {
      seed = seed * 1103515245u + 12345u;
      // (seed >> 16) % 220 is 0 to 219, so every byte lies in 16 to 235.
      b = uint8_t(16 + (seed >> 16) % 220);
    }
    FrameConverter c;
    std::vector<uint8_t> out;
    ASSERT_GT(c.convert(kFourccYuyv, yuyv.data(), yuyv.size(), width, height, out), 0u);
    const int stride = bgrStride(width), srcStride = (width + 1) / 2 * 4;
    for (int row = 0; row < height; ++row)
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = yuyv.data() + row * srcStride + (x / 2) * 4;
        // Even x takes the pair's first luma p[0], odd x the second p[2]; both share the pair's
        // p[1] and p[3] chroma. The float decode, rounded by + 0.5 and clamped, is the reference.
        const double y = 1.164 * ((x % 2 ? p[2] : p[0]) - 16), u = p[1] - 128.0, v = p[3] - 128.0;
        const Bgr want{std::clamp(int(y + 2.018 * u + 0.5), 0, 255),
                       std::clamp(int(y - 0.391 * u - 0.813 * v + 0.5), 0, 255),
                       std::clamp(int(y + 1.596 * v + 0.5), 0, 255)};
        expectNear(out.data() + (height - 1 - row) * stride + x * 3, want, 2,
                   ("width " + std::to_string(width) + " x " + std::to_string(x)).c_str());
      }
  }
}

TEST(FrameConverter, BuffersThatCannotMakeAFrameGiveNothing) {
  FrameConverter c;
  std::vector<uint8_t> out;
  // Eight pixels wide is 16 bytes a row, four rows make 64 bytes of mid-grey; one byte less can no
  // longer fill the frame.
  std::vector<uint8_t> yuyv(size_t(8) * 4 * 2, 128);
  struct Case {
    const char* name;
    uint32_t fourcc;
    size_t length;
    int width, height;
  };
  const Case cases[] = {
      {"whole", kFourccYuyv, yuyv.size(), 8, 4},
      {"one byte short", kFourccYuyv, yuyv.size() - 1, 8, 4},
      {"empty", kFourccYuyv, 0, 8, 4},
      {"unknown format", fourccCode('N', 'V', '1', '2'), yuyv.size(), 8, 4},
      {"no size", kFourccYuyv, yuyv.size(), 0, 4},
      {"not a JPEG", kFourccMjpg, yuyv.size(), 8, 4},
      {"empty JPEG", kFourccMjpg, 0, 8, 4},
  };
  for (const Case& k : cases) {
    // Only the intact YUYV case yields a frame, of bgrStride(8) * 4 bytes; every other case must
    // return 0.
    const size_t expected = std::string(k.name) == "whole" ? size_t(bgrStride(8)) * 4 : 0;
    EXPECT_EQ(c.convert(k.fourcc, yuyv.data(), k.length, k.width, k.height, out), expected)
        << k.name;
  }
}

TEST(FrameConverter, MjpegDecodesBottomUpAndRefusesDamagedFrames) {
  const int w = 64, h = 48;
  std::vector<uint8_t> bgr(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Six bands of eight rows each, 48 rows in all, one colour per band.
      const Bgr c = rowColour(y / 8);
      uint8_t* p = bgr.data() + (y * w + x) * 3;
      p[0] = uint8_t(c.b);
      p[1] = uint8_t(c.g);
      p[2] = uint8_t(c.r);
    }
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // 4:2:2 subsampling at quality 95; the tolerance of 12 below absorbs the remaining loss.
  ASSERT_EQ(tjCompress2(tj, bgr.data(), w, w * 3, h, TJPF_BGR, &jpeg, &size, TJSAMP_422, 95, 0), 0);
  FrameConverter c;
  std::vector<uint8_t> out;
  const int stride = bgrStride(w);
  ASSERT_EQ(c.convert(kFourccMjpg, jpeg, size, w, h, out), size_t(stride) * h);
  for (int band = 0; band < 6; ++band) {
    const int y = band * 8 + 4;  // the middle of a band, away from chroma bleeding
    expectNear(out.data() + (h - 1 - y) * stride + 30 * 3, rowColour(band), 12, "mjpeg");
  }
  EXPECT_EQ(c.convert(kFourccMjpg, jpeg, size / 2, w, h, out), 0u);              // truncated
  EXPECT_EQ(c.convert(kFourccMjpg, jpeg, size, w * 2, h, out), 0u);              // another size
  EXPECT_EQ(c.convert(kFourccMjpg, jpeg, size, w, h, out), size_t(stride) * h);  // still usable
  tjFree(jpeg);
  tjDestroy(tj);
}

}  // namespace
}  // namespace kelvo
