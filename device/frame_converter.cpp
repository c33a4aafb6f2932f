// SPDX-License-Identifier: MIT
// FrameConverter: camera buffers (YUYV, MJPEG) to 24-bit BGR rows bottom-up.
#include "device/frame_converter.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <turbojpeg.h>

namespace kelvo {

namespace {

// Fixed-point BT.601 limited-range coefficients, scaled by 256.
struct YuvTables {
  int32_t y[256];
  int32_t rv[256];
  int32_t gu[256];
  int32_t gv[256];
  int32_t bu[256];
  uint8_t clamp[1024];  // index + 384, for sums in [-384, 640)

  YuvTables() {
    for (int i = 0; i < 256; ++i) {
      y[i] = 298 * (i - 16) + 128;
      rv[i] = 409 * (i - 128);
      gu[i] = -100 * (i - 128);
      gv[i] = -208 * (i - 128);
      bu[i] = 516 * (i - 128);
    }
    for (int i = 0; i < 1024; ++i) clamp[i] = uint8_t(std::clamp(i - 384, 0, 255));
  }
};

const YuvTables& tables() {
  static const YuvTables t;
  return t;
}

}  // namespace

int32_t formatCodeOf(uint32_t fourcc) {
  if (fourcc == kFourccYuyv) return 1;
  if (fourcc == kFourccMjpg || fourcc == kFourccJpeg) return 2;
  return 0;
}

uint32_t fourccOfFormatCode(int32_t code) {
  return code == 1 ? kFourccYuyv : code == 2 ? kFourccMjpg : 0;
}

bool isConvertible(uint32_t fourcc) { return formatCodeOf(fourcc) != 0; }

void yuyvToBgrBottomUp(const uint8_t* src, int32_t srcStride, int32_t width, int32_t height,
                       uint8_t* dst, int32_t dstStride) {
  const YuvTables& t = tables();
  const uint8_t* clamp = t.clamp + 384;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* s = src + size_t(row) * srcStride;
    uint8_t* d = dst + size_t(height - 1 - row) * dstStride;
    int32_t x = 0;
    for (; x + 1 < width; x += 2, s += 4, d += 6) {
      const int32_t y0 = t.y[s[0]], y1 = t.y[s[2]];
      const int32_t r = t.rv[s[3]], g = t.gu[s[1]] + t.gv[s[3]], b = t.bu[s[1]];
      d[0] = clamp[(y0 + b) >> 8];
      d[1] = clamp[(y0 + g) >> 8];
      d[2] = clamp[(y0 + r) >> 8];
      d[3] = clamp[(y1 + b) >> 8];
      d[4] = clamp[(y1 + g) >> 8];
      d[5] = clamp[(y1 + r) >> 8];
    }
    if (x < width) {  // odd width: the last pixel uses the pair's chroma
      const int32_t y0 = t.y[s[0]];
      d[0] = clamp[(y0 + t.bu[s[1]]) >> 8];
      d[1] = clamp[(y0 + t.gu[s[1]] + t.gv[s[3]]) >> 8];
      d[2] = clamp[(y0 + t.rv[s[3]]) >> 8];
    }
  }
}

FrameConverter::FrameConverter() = default;

FrameConverter::~FrameConverter() {
  if (decoder_) tjDestroy(static_cast<tjhandle>(decoder_));
}

size_t FrameConverter::convert(uint32_t fourcc, const uint8_t* src, size_t length, int32_t width,
                               int32_t height, std::vector<uint8_t>& out, int32_t srcStride) {
  if (!src || width <= 0 || height <= 0 || width > 32768 || height > 32768) return 0;
  const int32_t stride = bgrStride(width);
  const size_t frameBytes = size_t(stride) * size_t(height);
  if (out.size() < frameBytes) out.resize(frameBytes);
  switch (formatCodeOf(fourcc)) {
    case 1: {
      // YUYV pairs: width rounded up to even, two bytes a pixel.
      const int32_t packed = ((width + 1) & ~1) * 2;
      if (srcStride < packed) srcStride = packed;
      // The last row needs no padding after it.
      if (length < size_t(srcStride) * size_t(height - 1) + size_t(packed)) return 0;
      yuyvToBgrBottomUp(src, srcStride, width, height, out.data(), stride);
      return frameBytes;
    }
    case 2:
      return convertMjpeg(src, length, width, height, out.data());
    default:
      return 0;
  }
}

size_t FrameConverter::convertMjpeg(const uint8_t* src, size_t length, int32_t width,
                                    int32_t height, uint8_t* dst) {
  if (length < 4 || length > ULONG_MAX) return 0;
  if (!decoder_) {
    decoder_ = tjInitDecompress();
    if (!decoder_) return 0;
  }
  tjhandle tj = static_cast<tjhandle>(decoder_);
  int w = 0, h = 0, subsampling = 0, colorspace = 0;
  auto* jpeg = const_cast<unsigned char*>(src);
  if (tjDecompressHeader3(tj, jpeg, static_cast<unsigned long>(length), &w, &h, &subsampling,
                          &colorspace) != 0)
    return 0;
  if (w != width || h != height) return 0;
  const int stride = bgrStride(width);
  if (tjDecompress2(tj, jpeg, static_cast<unsigned long>(length), dst, width, stride, height,
                    TJPF_BGR, TJFLAG_BOTTOMUP) != 0) {
    // Cameras often send harmless warnings (stray bytes before a marker); a frame that ends
    // early, though, is missing rows and is dropped.
    if (tjGetErrorCode(tj) != TJERR_WARNING) return 0;
    const char* message = tjGetErrorStr2(tj);
    if (!message || std::strstr(message, "remature end")) return 0;
  }
  return size_t(stride) * size_t(height);
}

}  // namespace kelvo
