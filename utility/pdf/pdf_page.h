// SPDX-License-Identifier: MIT
// One page ready to be placed: an embedded JPEG stream or 8-bit pixels, with the resolution.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvo {

struct PdfPage {
  int width = 0;  // pixels
  int height = 0;
  double xDpi = 0;  // 0 when the image stores none: the page then takes 72 dpi
  double yDpi = 0;

  // A JPEG file embedded as it is, when not empty.
  std::vector<uint8_t> jpeg;
  int jpegComponents = 0;         // 1 grey, 3 colour, 4 CMYK
  bool jpegInvertedCmyk = false;  // Adobe's CMYK JPEGs store inverted samples

  // Otherwise the pixels: rows top-down without padding, 1 (grey) or 3 (RGB) samples each,
  // and one alpha sample per pixel when alpha is not empty.
  std::vector<uint8_t> pixels;
  int channels = 0;
  std::vector<uint8_t> alpha;
};

// The largest raster page accepted a side, and its largest area.
constexpr int kMaxPageSide = 65535;
constexpr int64_t kMaxPagePixels = int64_t{1} << 28;

inline bool acceptablePageSize(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxPageSide && height <= kMaxPageSide &&
         width * height <= kMaxPagePixels;
}

// Keeps one sample per pixel when every pixel of an RGB page is grey.
void reduceToGreyIfPossible(PdfPage& page);

}  // namespace kelvo
