// SPDX-License-Identifier: MIT
// Drawing on a back buffer: fills, pens, polylines, clipping, copies, constant-alpha blending,
// text.
#include "ui/painter.h"

#include <algorithm>

#include "ui/surface.h"
#include "ui/text_renderer.h"

namespace kelvo::ui {

namespace {
void setColor(cairo_t* cr, Color color) {
  // Components 0 to 255 map to cairo's 0 to 1 range.
  cairo_set_source_rgb(cr, color.r / 255.0, color.g / 255.0, color.b / 255.0);
}
}  // namespace

Painter::Painter(Surface& surface) {
  cr_ = cairo_create(surface.get());
  // Antialiasing is off so fills and lines cover whole pixels.
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
}

Painter::~Painter() {
  if (cr_) {
    // Flushing here makes the drawing visible to code that reads the surface's pixels directly.
    cairo_surface_flush(cairo_get_target(cr_));
    cairo_destroy(cr_);
  }
}

void Painter::fillRect(const KelvoRect& rect, Color color) {
  // Empty or inverted rects draw nothing; right and bottom are exclusive.
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  setColor(cr_, color);
  cairo_rectangle(cr_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  cairo_fill(cr_);
}

void Painter::polyline(const KelvoPoint* points, int count, int width, Color color) {
  if (!points || count < 2 || width <= 0) return;
  // An odd pen is centred on the pixel, an even one on the pixel's edge, so both cover whole
  // pixels as a raster pen does.
  double offset = (width % 2) ? 0.5 : 0.0;
  // Example: width 1 at x 3 strokes at 3.5 and covers pixel 3, while width 2 at x 3 strokes at 3
  // and covers pixels 2 and 3.
  cairo_save(cr_);
  setColor(cr_, color);
  cairo_set_line_width(cr_, width);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr_, points[0].x + offset, points[0].y + offset);
  for (int i = 1; i < count; ++i) cairo_line_to(cr_, points[i].x + offset, points[i].y + offset);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

void Painter::setPixel(int x, int y, Color color) { fillRect({x, y, x + 1, y + 1}, color); }

void Painter::setClip(const KelvoRect& rect) {
  // A new clip replaces the previous one instead of intersecting it; a negative size becomes
  // empty.
  cairo_reset_clip(cr_);
  cairo_rectangle(cr_, rect.left, rect.top, std::max(0, rect.right - rect.left),
                  std::max(0, rect.bottom - rect.top));
  cairo_clip(cr_);
}

void Painter::resetClip() { cairo_reset_clip(cr_); }

void Painter::copyFrom(const Surface& source, const KelvoRect& rect, int x, int y) {
  if (!source.valid() || rect.right <= rect.left || rect.bottom <= rect.top) return;
  cairo_save(cr_);
  // The source operator replaces destination pixels, alpha included, instead of blending. The
  // source is offset so rect's top-left lands at x, y: rect left 10 copied to x 0 places the
  // source at -10.
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr_, source.get(), x - rect.left, y - rect.top);
  cairo_rectangle(cr_, x, y, rect.right - rect.left, rect.bottom - rect.top);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void Painter::blendFrom(const Surface& source, const KelvoRect& rect, int alpha) {
  if (!source.valid() || rect.right <= rect.left || rect.bottom <= rect.top) return;
  cairo_save(cr_);
  cairo_rectangle(cr_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  cairo_clip(cr_);
  // The source is aligned with the destination and only rect is touched. Alpha is clamped to 0 to
  // 255, so 255 paints fully and 300 acts like 255.
  cairo_set_source_surface(cr_, source.get(), 0, 0);
  cairo_paint_with_alpha(cr_, std::clamp(alpha, 0, 255) / 255.0);
  cairo_restore(cr_);
}

void Painter::drawText(const KelvoFont& font, std::u16string_view text, const KelvoRect& rect,
                       unsigned flags, Color color) {
  if (text.empty()) return;
  // Text wraps at the rect's width only with kTextWordBreak.
  int wrap = (flags & kTextWordBreak) ? rect.right - rect.left : -1;
  TextRenderer renderer(cr_, font, text, wrap, flags);
  renderer.drawIn(rect, flags, color);
}

KelvoFont makeFont(std::u16string_view face, int height, int width, int weight) {
  KelvoFont font{};
  // At most 31 UTF-16 units of the face are copied; the value-initialised font leaves the rest
  // zero.
  size_t n = std::min<size_t>(face.size(), 31);
  std::copy_n(face.begin(), n, font.faceName);
  font.height = height;
  font.width = width;
  font.weight = weight;
  return font;
}

}  // namespace kelvo::ui
