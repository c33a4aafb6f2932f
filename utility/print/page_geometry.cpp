// SPDX-License-Identifier: MIT
// The printable area of a page and where an image of a given size in millimetres goes on it.
#include "print/page_geometry.h"

#include <algorithm>

namespace kelvo {

namespace {

constexpr double kPointsPerHundredthMm = 72.0 / 2540.0;
constexpr int64_t kHundredthsPerInch = 2540;
// No real sheet comes near this many device pixels a side; the bound keeps the placement
// products far inside 64 bits.
constexpr int64_t kMaxDevicePixels = int64_t{1} << 24;

}  // namespace

bool PageGeometry::set(int sheetWidth, int sheetLength, int left, int right, int top, int bottom,
                       int xRes, int yRes) {
  const int64_t printableWidth = int64_t{sheetWidth} - left - right;
  const int64_t printableLength = int64_t{sheetLength} - top - bottom;
  if (xRes <= 0 || yRes <= 0 || left < 0 || top < 0 || printableWidth <= 0 ||
      printableLength <= 0) {
    return false;
  }
  width = printableWidth * xRes / kHundredthsPerInch;
  height = printableLength * yRes / kHundredthsPerInch;
  widthMm = printableWidth / 100;
  heightMm = printableLength / 100;
  xDpi = xRes;
  yDpi = yRes;
  sheetWidthPt = sheetWidth * kPointsPerHundredthMm;
  sheetHeightPt = sheetLength * kPointsPerHundredthMm;
  leftPt = left * kPointsPerHundredthMm;
  topPt = top * kPointsPerHundredthMm;
  return width > 0 && height > 0 && widthMm > 0 && heightMm > 0 && width <= kMaxDevicePixels &&
         height <= kMaxDevicePixels;
}

int64_t Placement::visibleArea(const PageGeometry& page) const {
  const int64_t w = std::min(x + width, page.width) - std::max<int64_t>(x, 0);
  const int64_t h = std::min(y + height, page.height) - std::max<int64_t>(y, 0);
  return std::max<int64_t>(w, 0) * std::max<int64_t>(h, 0);
}

PagePlacement placeImage(const PageGeometry& page, int64_t a, int64_t b) {
  const int64_t W = page.width;
  const int64_t H = page.height;
  const int64_t Wm = page.widthMm;
  const int64_t Hm = page.heightMm;

  const Placement upright{(Wm - a) * W / (2 * Wm), (Hm - b) * H / (2 * Hm), W * a / Wm, H * b / Hm};
  if (upright.x >= 0 && upright.y >= 0 && upright.x + upright.width <= W &&
      upright.y + upright.height <= H) {
    return {upright, {}, false};
  }
  // Turned, the image's width runs along the page's height.
  const Placement turned{(Wm - b) * W / (2 * Wm), (Hm - a) * H / (2 * Hm), W * b / Wm, H * a / Hm};
  return {upright, turned, upright.visibleArea(page) < turned.visibleArea(page)};
}

}  // namespace kelvo
