// SPDX-License-Identifier: MIT
// One scroll bar in a window's frame: range, page and position, its parts, drawing and dragging.
#include "ui/scroll_bar.h"

#include <algorithm>

namespace kelvo::ui {

namespace {
// Shortest thumb in pixels, so a very large range still leaves something to grab; a track shorter
// than this gives a thumb as long as the track.
constexpr int kMinThumb = 8;
}

// A max below min collapses to min and a negative page to 0. The bar shows only when the range is
// not empty and the page, if any, fits in it: for 0..99 a page of 50 shows the bar and a page of
// 100 hides it. The position is clamped last, against the new range.
void ScrollBar::set(int min, int max, int page, int pos) {
  min_ = min;
  max_ = std::max(min, max);
  page_ = std::max(0, page);
  visible_ = max > min && (page_ == 0 || page_ <= max_ - min_);
  setPos(pos);
}

// The last position at which a whole page still fits: 0..99 with a page of 10 gives 90. A page of
// 0 or 1 gives max itself, and the result never drops below min.
int ScrollBar::maxPos() const { return std::max(min_, max_ - std::max(page_ - 1, 0)); }

void ScrollBar::setPos(int pos) { pos_ = std::clamp(pos, min_, maxPos()); }

// When the other bar is shown, this one stops kThickness short, so the bottom-right square belongs
// to neither bar.
void ScrollBar::place(int windowWidth, int windowHeight, bool otherVisible) {
  int other = otherVisible ? kThickness : 0;
  if (kind_ == ScrollBarKind::Vertical)
    rect_ = {windowWidth - kThickness, 0, windowWidth, windowHeight - other};
  else
    rect_ = {0, windowHeight - kThickness, windowWidth - other, windowHeight};
}

// Skips the back arrow button, which fills the first kThickness pixels of the bar.
int ScrollBar::trackStart() const {
  return (kind_ == ScrollBarKind::Vertical ? rect_.top : rect_.left) + kThickness;
}

// What remains between the two arrow buttons; a bar shorter than both buttons has no track.
int ScrollBar::trackLength() const {
  int length =
      kind_ == ScrollBarKind::Vertical ? rect_.bottom - rect_.top : rect_.right - rect_.left;
  return std::max(0, length - 2 * kThickness);
}

void ScrollBar::thumbExtent(int* start, int* length) const {
  int track = trackLength();
  int thumb = kThickness;
  if (page_ > 0) {
    long long span = static_cast<long long>(max_) - min_ + 1;
    thumb = static_cast<int>(track * static_cast<long long>(page_) / span);
  }
  thumb = std::clamp(thumb, std::min(kMinThumb, track), track);
  int range = maxPos() - min_;
  int offset =
      range > 0
          ? static_cast<int>(static_cast<long long>(shownPos() - min_) * (track - thumb) / range)
          : 0;
  *start = trackStart() + offset;
  *length = thumb;
}

// Coordinates are in the window, and a hidden bar hits nothing. The arrows are tested first, then
// the trough on either side of the thumb.
ScrollBar::Part ScrollBar::hitTest(int x, int y) const {
  if (!visible_ || x < rect_.left || x >= rect_.right || y < rect_.top || y >= rect_.bottom)
    return Part::Nowhere;
  int along = kind_ == ScrollBarKind::Vertical ? y : x;
  int start = trackStart();
  int end = start + trackLength();
  if (along < start) return Part::ArrowBack;
  if (along >= end) return Part::ArrowForward;
  int thumbStart = 0;
  int thumbLength = 0;
  thumbExtent(&thumbStart, &thumbLength);
  if (along < thumbStart) return Part::PageBack;
  if (along >= thumbStart + thumbLength) return Part::PageForward;
  return Part::Thumb;
}

// The pointer's distance into the thumb is kept so the thumb does not jump to put its start under
// the pointer; the tracked position starts at the real one.
void ScrollBar::beginDrag(int along) {
  int thumbStart = 0;
  int thumbLength = 0;
  thumbExtent(&thumbStart, &thumbLength);
  grabOffset_ = along - thumbStart;
  trackPos_ = pos_;
  dragging_ = true;
}

// Inverts thumbExtent's mapping, rounding to the nearest position: with 180 free pixels and a
// range of 90, an offset of 91 gives (91 * 90 + 90) / 180 = 46. Only trackPos_ changes; pos_ stays
// until the caller sets it. With no free track or no range, the last tracked position is returned.
int ScrollBar::dragTo(int along) {
  int thumbStart = 0;
  int thumbLength = 0;
  thumbExtent(&thumbStart, &thumbLength);
  int free = trackLength() - thumbLength;
  int range = maxPos() - min_;
  if (free <= 0 || range <= 0) return trackPos_;
  int offset = std::clamp(along - grabOffset_ - trackStart(), 0, free);
  trackPos_ = min_ + static_cast<int>((static_cast<long long>(offset) * range + free / 2) / free);
  return trackPos_;
}

// Antialiasing stays off for the boxes so their edges fall on whole pixels, and is on only while
// an arrow's triangle is filled.
void ScrollBar::draw(cairo_t* cr) const {
  const bool vertical = kind_ == ScrollBarKind::Vertical;
  const double width = rect_.right - rect_.left;
  const double height = rect_.bottom - rect_.top;
  const double length = vertical ? height : width;
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgb(cr, 0.91, 0.91, 0.91);  // trough
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_fill(cr);
  // Each box is inset by one pixel so the trough shows around it; a held part is drawn darker.
  auto box = [&](double along, double size, bool pressed) {
    double x = vertical ? 0 : along;
    double y = vertical ? along : 0;
    double w = vertical ? width : size;
    double h = vertical ? size : height;
    double shade = pressed ? 0.62 : 0.80;
    cairo_set_source_rgb(cr, shade, shade, shade);
    cairo_rectangle(cr, x + 1, y + 1, w - 2, h - 2);
    cairo_fill(cr);
  };
  // A triangle centred in a kThickness square; the sign of d makes it point back or forward.
  auto arrow = [&](double along, bool back) {
    double c = kThickness / 2.0;
    cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    double a = along + c;
    double d = back ? -3.5 : 3.5;
    if (vertical) {
      cairo_move_to(cr, c - 4.5, a - d / 2);
      cairo_line_to(cr, c + 4.5, a - d / 2);
      cairo_line_to(cr, c, a + d / 2 + (back ? -1 : 1));
    } else {
      cairo_move_to(cr, a - d / 2, c - 4.5);
      cairo_line_to(cr, a - d / 2, c + 4.5);
      cairo_line_to(cr, a + d / 2 + (back ? -1 : 1), c);
    }
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  };
  box(0, kThickness, pressed_ == Part::ArrowBack);
  arrow(0, true);
  box(length - kThickness, kThickness, pressed_ == Part::ArrowForward);
  arrow(length - kThickness, false);
  // No thumb is drawn when the position cannot move or there is no track. Its window coordinate is
  // shifted by the bar's origin because drawing is relative to the bar.
  if (maxPos() > min_ && trackLength() > 0) {
    int thumbStart = 0;
    int thumbLength = 0;
    thumbExtent(&thumbStart, &thumbLength);
    int origin = vertical ? rect_.top : rect_.left;
    box(thumbStart - origin, thumbLength, dragging_);
  }
  cairo_restore(cr);
}

}  // namespace kelvo::ui
