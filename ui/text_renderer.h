// SPDX-License-Identifier: MIT
// Text with the kit's font record, laid out with Pango onto a Cairo context.
#pragma once

#include <cairo.h>
#include <string>
#include <string_view>

#include <pango/pangocairo.h>

#include "kelvo/image.h"
#include "ui/painter.h"
#include "ui/ui_export.h"

namespace kelvo::ui {

// One laid-out text. The face goes through fontconfig, with the installed CJK faces behind it,
// so a missing face such as "微软雅黑" falls back to one that has the characters. The height is
// the character cell (ascent plus descent) in pixels, the width the average character width,
// met by horizontal scaling, the escapement a rotation of the base line.
class KELVO_UI_API TextRenderer {
 public:
  // wrapWidth > 0 wraps at that width (in unscaled pixels); alignment follows flags.
  TextRenderer(cairo_t* cr, const KelvoFont& font, std::u16string_view text, int wrapWidth = -1,
               unsigned flags = 0);
  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  // Logical size in pixels after the horizontal scaling.
  int width() const;
  int height() const;
  // Draws with the layout's top-left corner at (x, y).
  void draw(int x, int y, Color color) const;
  // Draws inside rect as flags say (kTextCenter, kTextVCenter); nothing is clipped.
  void drawIn(const KelvoRect& rect, unsigned flags, Color color) const;

  PangoLayout* layout() const { return layout_; }
  double scaleX() const { return scaleX_; }
  const std::string& utf8() const { return utf8_; }

 private:
  cairo_t* cr_;
  PangoLayout* layout_ = nullptr;
  std::string utf8_;
  double scaleX_ = 1.0;
  double angle_ = 0.0;
};

}  // namespace kelvo::ui
