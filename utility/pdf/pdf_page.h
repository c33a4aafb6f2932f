// SPDX-License-Identifier: MIT
// One page ready to be placed: an embedded JPEG stream or a raster, with its resolution.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf/cairo_handles.h"

namespace kelvo {

struct PdfPage {
  int width = 0;  // pixels
  int height = 0;
  double xDpi = 0;  // 0 when the image stores none: the page then takes 72 dpi
  double yDpi = 0;
  std::vector<uint8_t> jpeg;  // a JPEG file embedded as it is; empty for a raster page
  CairoSurfacePtr raster;     // RGB24 or ARGB32 image surface when jpeg is empty
};

// The largest raster page accepted (also Cairo's limit per side) and its largest area.
constexpr int kMaxPageSide = 32767;
constexpr int64_t kMaxPagePixels = int64_t{1} << 28;

inline bool acceptablePageSize(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxPageSide && height <= kMaxPageSide &&
         width * height <= kMaxPagePixels;
}

}  // namespace kelvo
