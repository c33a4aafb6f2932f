// SPDX-License-Identifier: MIT
// FrameConverter: camera buffers (YUYV, MJPEG) to 24-bit BGR rows bottom-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvo {

constexpr uint32_t fourccCode(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kFourccYuyv = fourccCode('Y', 'U', 'Y', 'V');
constexpr uint32_t kFourccMjpg = fourccCode('M', 'J', 'P', 'G');
constexpr uint32_t kFourccJpeg = fourccCode('J', 'P', 'E', 'G');

// The kit's format code of a pixel format: 1 YUY2, 2 MJPG, 0 any other.
int32_t formatCodeOf(uint32_t fourcc);
// The pixel format of a format code (0 for codes other than 1 and 2).
uint32_t fourccOfFormatCode(int32_t code);
// Whether frames of this pixel format can be converted.
bool isConvertible(uint32_t fourcc);

// Bytes per row of a 24-bit frame: width * 3 rounded up to a multiple of 4.
constexpr int32_t bgrStride(int32_t width) { return ((width * 24 + 31) >> 3) & ~3; }

// Converts one camera buffer at a time, reusing its decoder. Not thread-safe: one per stream.
class FrameConverter {
 public:
  FrameConverter();
  ~FrameConverter();
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // Converts src into out (height rows of bgrStride(width) bytes, the bottom row first) and
  // returns the bytes written. Returns 0 when the buffer is short, empty, of another size, or
  // does not decode; out keeps its capacity between calls. srcStride is the bytes per YUYV row,
  // 0 for rows without padding.
  size_t convert(uint32_t fourcc, const uint8_t* src, size_t length, int32_t width, int32_t height,
                 std::vector<uint8_t>& out, int32_t srcStride = 0);

 private:
  size_t convertMjpeg(const uint8_t* src, size_t length, int32_t width, int32_t height,
                      uint8_t* dst);
  void* decoder_ = nullptr;  // tjhandle, made on first use
};

// YUYV (BT.601, limited range) to BGR; rows of dst are written bottom-up.
void yuyvToBgrBottomUp(const uint8_t* src, int32_t srcStride, int32_t width, int32_t height,
                       uint8_t* dst, int32_t dstStride);

}  // namespace kelvo
