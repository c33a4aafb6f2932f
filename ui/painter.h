// SPDX-License-Identifier: MIT
// Drawing on a back buffer: fills, pens, polylines, clipping, copies, constant-alpha blending,
// text.
#pragma once

#include <cairo.h>
#include <cstdint>
#include <string_view>

#include "kelvo/common.h"
#include "kelvo/image.h"
#include "ui/ui_export.h"

namespace kelvo::ui {

class Surface;

struct Color {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
};

// Text placement inside a rectangle.
enum TextFlags : unsigned {
  kTextLeft = 0,
  kTextCenter = 1u << 0,   // centred horizontally
  kTextVCenter = 1u << 1,  // centred vertically (single line)
  kTextSingleLine = 1u << 2,
  kTextWordBreak = 1u << 3,  // wrap at the rectangle's width
};

class KELVO_UI_API Painter {
 public:
  // Draws on surface; lines are not anti-aliased, so pens hit whole pixels.
  explicit Painter(Surface& surface);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  cairo_t* context() const { return cr_; }

  void fillRect(const KelvoRect& rect, Color color);
  // A polyline through count points with a solid pen of width pixels.
  void polyline(const KelvoPoint* points, int count, int width, Color color);
  void setPixel(int x, int y, Color color);
  // Clipping to one rectangle until resetClip.
  void setClip(const KelvoRect& rect);
  void resetClip();
  // Copies rect of source to (x, y) of this surface.
  void copyFrom(const Surface& source, const KelvoRect& rect, int x, int y);
  // Blends rect of source over the same place of this surface with constant alpha 0-255.
  void blendFrom(const Surface& source, const KelvoRect& rect, int alpha);
  // Text in the rectangle with the kit's font record.
  void drawText(const KelvoFont& font, std::u16string_view text, const KelvoRect& rect,
                unsigned flags, Color color);

 private:
  cairo_t* cr_ = nullptr;
};

// The kit's font record with a face name, height, width and weight (escapement 0).
KELVO_UI_API KelvoFont makeFont(std::u16string_view face, int height, int width, int weight);

}  // namespace kelvo::ui
