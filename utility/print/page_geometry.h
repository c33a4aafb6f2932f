// SPDX-License-Identifier: MIT
// The printable area of a page and where an image of a given size in millimetres goes on it.
#pragma once

#include <cstdint>

namespace kelvo {

// The printable area in device pixels and whole millimetres, and where it lies on the sheet.
struct PageGeometry {
  int64_t width = 0;     // printable width in device pixels
  int64_t height = 0;    // printable height in device pixels
  int64_t widthMm = 0;   // printable width in millimetres
  int64_t heightMm = 0;  // printable height in millimetres
  double xDpi = 0;       // device resolution
  double yDpi = 0;
  double sheetWidthPt = 0;  // the whole sheet, in points
  double sheetHeightPt = 0;
  double leftPt = 0;  // top-left corner of the printable area on the sheet, in points
  double topPt = 0;

  // Builds the geometry of a sheet of sheetWidth x sheetLength hundredths of a millimetre with
  // the given margins at a device resolution. False when nothing would be printable.
  bool set(int sheetWidth, int sheetLength, int left, int right, int top, int bottom, int xRes,
           int yRes);
};

// A rectangle in device pixels of the printable area.
struct Placement {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;

  // Area of the part that lies on the printable area.
  int64_t visibleArea(const PageGeometry& page) const;
};

struct PagePlacement {
  Placement upright;
  Placement turned;  // the image turned a quarter to the left
  bool useTurned = false;
};

// Places an image of widthMm x heightMm centred on the printable area: upright when it fits,
// otherwise in the orientation that shows more of it (upright on a tie). Integer arithmetic
// truncating toward zero, in 64 bits so that no size overflows.
PagePlacement placeImage(const PageGeometry& page, int64_t widthMm, int64_t heightMm);

}  // namespace kelvo
