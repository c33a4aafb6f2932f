// SPDX-License-Identifier: MIT
// The recorder's input frame format: a bitmap header and, for 8-bit frames, its grey table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvo {

class FrameFormat {
 public:
  // The format of pixel format code 1 (24-bit) or 2 (8-bit grey with a 256-entry table) for
  // frames of width x height; a positive height means bottom-up rows. Nothing for other codes,
  // for sizes that are not positive, or for frames too large for one AVI chunk.
  static std::optional<FrameFormat> fromCode(int width, int height, int code);

  int width() const { return width_; }
  int height() const { return height_; }
  int rows() const { return height_ < 0 ? -height_ : height_; }
  bool bottomUp() const { return height_ > 0; }
  int bitCount() const { return bitCount_; }
  bool grey() const { return bitCount_ == 8; }
  // Bytes per row: bits per pixel x width rounded up to a multiple of 32 bits.
  size_t stride() const { return (static_cast<size_t>(bitCount_) * width_ + 31) / 32 * 4; }
  size_t frameBytes() const { return stride() * rows(); }

  // Header and colour table as the caller describes the frames: 40 bytes for 24-bit; 40 + 4 x
  // (colours used, or 2 to the bit count when that field is 0) for 1, 4 and 8 bits, so 1064 for
  // grey.
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // The same with a positive height: uncompressed frames are always stored bottom-up.
  std::vector<uint8_t> storedBytes() const;

 private:
  FrameFormat() = default;

  int width_ = 0;
  int height_ = 0;
  int bitCount_ = 0;
  std::vector<uint8_t> bytes_;
};

// Little-endian stores used by the file and record layouts.
inline void putLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putLe32(uint8_t* p, uint32_t v) {
  putLe16(p, v);
  putLe16(p + 2, v >> 16);
}
inline void putLe64(uint8_t* p, uint64_t v) {
  putLe32(p, static_cast<uint32_t>(v));
  putLe32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline uint32_t getLe32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace kelvo
