// SPDX-License-Identifier: MIT
// The recorder's input frame format: a bitmap header and, for 8-bit frames, its grey table.
#include "avi/frame_format.h"

#include <climits>

namespace kelvo {

namespace {

constexpr size_t kHeaderBytes = 40;
// A frame must fit one chunk of a RIFF segment (segments are kept near 1 GiB).
constexpr size_t kMaxFrameBytes = 0x3FF00000;

}  // namespace

std::optional<FrameFormat> FrameFormat::fromCode(int width, int height, int code) {
  if (code != 1 && code != 2) return std::nullopt;
  if (width <= 0 || height == 0 || height == INT_MIN) return std::nullopt;
  FrameFormat f;
  f.width_ = width;
  f.height_ = height;
  f.bitCount_ = code == 1 ? 24 : 8;
  if (f.frameBytes() > kMaxFrameBytes) return std::nullopt;

  const uint32_t clrUsed = 0;
  size_t size = kHeaderBytes;
  if (f.bitCount_ <= 8) size += 4 * (clrUsed ? clrUsed : (1u << f.bitCount_));
  f.bytes_.assign(size, 0);
  uint8_t* h = f.bytes_.data();
  putLe32(h, kHeaderBytes);
  putLe32(h + 4, static_cast<uint32_t>(width));
  putLe32(h + 8, static_cast<uint32_t>(height));
  putLe16(h + 12, 1);
  putLe16(h + 14, static_cast<uint32_t>(f.bitCount_));
  // compression 0 (uncompressed RGB); the other fields stay 0.
  if (f.bitCount_ == 8) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint8_t* q = h + kHeaderBytes + 4 * i;
      q[0] = q[1] = q[2] = static_cast<uint8_t>(i);
    }
  }
  return f;
}

std::vector<uint8_t> FrameFormat::storedBytes() const {
  std::vector<uint8_t> out = bytes_;
  putLe32(out.data() + 8, static_cast<uint32_t>(rows()));
  return out;
}

}  // namespace kelvo
