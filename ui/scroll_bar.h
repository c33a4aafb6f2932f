// SPDX-License-Identifier: MIT
// One scroll bar in a window's frame: range, page and position, its parts, drawing and dragging.
#pragma once

#include <cairo.h>

#include "kelvo/common.h"
#include "ui/window_event.h"

namespace kelvo::ui {

class ScrollBar {
 public:
  // Thickness of a bar and length of each arrow button, in pixels.
  static constexpr int kThickness = 16;

  enum class Part { Nowhere, ArrowBack, PageBack, Thumb, PageForward, ArrowForward };

  explicit ScrollBar(ScrollBarKind kind) : kind_(kind) {}

  ScrollBarKind kind() const { return kind_; }
  bool visible() const { return visible_; }
  int min() const { return min_; }
  int max() const { return max_; }
  int page() const { return page_; }
  int pos() const { return pos_; }
  // The bar is shown when the range holds more than one page.
  void set(int min, int max, int page, int pos);
  void setPos(int pos);
  // The largest position the thumb can take.
  int maxPos() const;

  // Where the bar lies in the window, given the window's size and the other bar's visibility.
  void place(int windowWidth, int windowHeight, bool otherVisible);
  const KelvoRect& rect() const { return rect_; }
  Part hitTest(int x, int y) const;
  // The thumb's extent along the bar, in window coordinates.
  void thumbExtent(int* start, int* length) const;

  // Drag of the thumb: begin at the pointer's coordinate along the bar, then each move gives
  // the position the thumb stands for.
  void beginDrag(int along);
  int dragTo(int along);
  bool dragging() const { return dragging_; }
  int trackPos() const { return trackPos_; }
  void endDrag() { dragging_ = false; }

  // Pressed part (drawn sunken) while the button is held.
  void setPressed(Part part) { pressed_ = part; }
  Part pressed() const { return pressed_; }

  // Draws the bar onto cr at the bar's own origin (0, 0).
  void draw(cairo_t* cr) const;

 private:
  int trackStart() const;  // first pixel of the trough, along the bar, window coordinates
  int trackLength() const;
  int shownPos() const { return dragging_ ? trackPos_ : pos_; }

  ScrollBarKind kind_;
  int min_ = 0;
  int max_ = 0;
  int page_ = 0;
  int pos_ = 0;
  bool visible_ = false;
  KelvoRect rect_{0, 0, 0, 0};
  bool dragging_ = false;
  int grabOffset_ = 0;
  int trackPos_ = 0;
  Part pressed_ = Part::Nowhere;
};

}  // namespace kelvo::ui
