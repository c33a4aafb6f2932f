// SPDX-License-Identifier: MIT
// OverlayList: the watermarks and date stamps of a video object, their order and their drawing.
#include "video/overlay_list.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "base/utf.h"

namespace kelvo {

namespace {

// A null pointer gives an empty string instead of constructing from null.
std::u16string copyString(const KelvoChar* s) { return s ? std::u16string(s) : std::u16string(); }

KelvoFont makeFont(const std::u16string& face, int32_t height, int32_t width, int32_t escapement) {
  // KelvoFont{} zero-fills every field, so the unit after the copied name ends it.
  KelvoFont font{};
  // The face name field holds 31 units and the terminator; a longer name is cut.
  const size_t n = std::min(face.size(), std::size(font.faceName) - 1);
  std::copy_n(face.begin(), n, font.faceName);
  font.height = height;
  font.width = width;
  font.weight = 0;
  font.escapement = escapement;
  return font;
}

// One overlay's drawing inputs; face points into the watermark or date record, so a Text is valid
// only while that record lives.
struct Text {
  const std::u16string* face;
  std::u16string text;
  int32_t drawParam;
  uint8_t drawByte;
  int32_t position;
};

// A watermark is used when set; a date gets its text from the caller, since the record holds none.
Text textOf(const OverlayRef& ref, const std::u16string& dateText) {
  if (ref.watermark)
    return {&ref.watermark->faceName, ref.watermark->text, ref.watermark->drawParam,
            ref.watermark->drawByte, ref.watermark->position};
  return {&ref.date->faceName, dateText, ref.date->drawParam, ref.date->drawByte,
          ref.date->position};
}

void drawText(KelvoImage* image, const Text& t, int32_t areaWidth, int32_t areaHeight,
              const DetectedQuad* quad, double angle, int32_t originX, int32_t originY) {
  // The text is measured with the upright font and placed by cornerLayout; if measuring fails,
  // nothing is drawn.
  const int32_t h = overlayFontHeight(areaWidth);
  const int32_t w = overlayFontWidth(h);
  const KelvoFont upright = makeFont(*t.face, h, w, 0);
  int32_t cx = 0, cy = 0;
  if (!iGetImageTextExtent(&upright, t.text.c_str(), &cx, &cy)) return;
  const OverlayLayout at = cornerLayout(areaWidth, areaHeight, cx, cy, t.position);
  if (!quad) {
    iDrawImageText(image, &upright, at.x, at.y, t.text.c_str(), t.drawParam, t.drawByte, nullptr);
    return;
  }
  // Turn the corner offset with the document and put it at the document's origin.
  const double theta = angle * 3.1415926 / 180.0;
  // Escapement is the angle in tenths of a degree with the sign reversed: angle 30 gives -300. The
  // turned offset is truncated toward zero by the casts.
  const KelvoFont turned = makeFont(*t.face, h, w, static_cast<int32_t>(angle * -10.0));
  const double dx = at.x, dy = at.y;
  const int32_t x = static_cast<int32_t>(dx * std::cos(theta) - dy * std::sin(theta)) + originX;
  const int32_t y = static_cast<int32_t>(dx * std::sin(theta) + dy * std::cos(theta)) + originY;
  iDrawImageText(image, &turned, x, y, t.text.c_str(), t.drawParam, t.drawByte, quad);
}

}  // namespace

// Width 1920: 1920 / 45.5 = 42.2, so 42; width 640 gives 14, which is raised to 25.
int32_t overlayFontHeight(int32_t areaWidth) {
  int32_t h = static_cast<int32_t>(areaWidth / 45.5);
  return h <= 25 ? 25 : h;
}

// Height 42: 42 / 2.25 = 18.7, so 18.
int32_t overlayFontWidth(int32_t fontHeight) { return static_cast<int32_t>(fontHeight / 2.25); }

OverlayLayout cornerLayout(int32_t width, int32_t height, int32_t cx, int32_t cy,
                           int32_t position) {
  OverlayLayout out;
  out.fontHeight = overlayFontHeight(width);
  out.fontWidth = overlayFontWidth(out.fontHeight);
  // For 1920 x 1080: marginX = 1920 / 58.5 = 32.8, so 32, and marginY = 1080 / 51.2 = 21.1, so 21;
  // top right then puts x at 1920 - 32 - cx.
  out.marginX = static_cast<int32_t>(width / 58.5);
  // The vertical divisor is the single-precision 51.2 (51.20000076...).
  out.marginY = static_cast<int32_t>(height / static_cast<double>(51.2f));
  switch (position) {
    case KELVO_POSITION_TOP_RIGHT:
      out.x = width - out.marginX - cx;
      out.y = out.marginY;
      break;
    case KELVO_POSITION_BOTTOM_LEFT:
      out.x = out.marginX;
      out.y = height - out.marginY - cy;
      break;
    case KELVO_POSITION_BOTTOM_RIGHT:
      out.x = width - out.marginX - cx;
      out.y = height - out.marginY - cy;
      break;
    // Top left and any position outside the three named cases use the margins alone.
    default:
      out.x = out.marginX;
      out.y = out.marginY;
      break;
  }
  return out;
}

std::u16string currentDateText() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r writes into tm rather than a shared buffer; if it fails, tm stays all zero.
  localtime_r(&now, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return toUtf16(text);
}

KelvoWatermark* OverlayList::addWatermark(const WatermarkInfo& info) {
  // The strings are copied, so the caller's buffers need not outlive the call. The handle is the
  // record's own address, which does not move because the list holds the record through
  // unique_ptr.
  if (info.text == nullptr || info.text[0] == 0) return nullptr;
  if (info.position < 1 || info.position > 4) return nullptr;
  auto copy = std::make_unique<KelvoWatermark>();
  copy->faceName = copyString(info.faceName);
  copy->text = copyString(info.text);
  copy->drawParam = info.drawParam;
  copy->drawByte = info.drawByte;
  copy->position = info.position;
  KelvoWatermark* handle = copy.get();
  watermarks_.push_back(std::move(copy));
  order_.push_back(kWatermark);
  return handle;
}

KelvoDateStamp* OverlayList::addDate(const DateInfo& info) {
  // Unlike a watermark, a date needs no text: its text is made at draw time.
  if (info.position < 1 || info.position > 4) return nullptr;
  auto copy = std::make_unique<KelvoDateStamp>();
  copy->faceName = copyString(info.faceName);
  copy->drawParam = info.drawParam;
  copy->drawByte = info.drawByte;
  copy->position = info.position;
  KelvoDateStamp* handle = copy.get();
  dates_.push_back(std::move(copy));
  order_.push_back(kDate);
  return handle;
}

// Erases the k-th (from 0) entry of this kind. With order W, D, W and k = 1 for watermarks, it
// skips the first W and the D and erases the last W. This relies on each list keeping its records
// in the same order as their entries in order.
void OverlayList::removeOrderEntry(std::vector<uint8_t>& order, uint8_t kind, size_t k) {
  for (auto it = order.begin(); it != order.end(); ++it) {
    if (*it != kind) continue;
    if (k == 0) {
      order.erase(it);
      return;
    }
    --k;
  }
}

void OverlayList::removeWatermark(const KelvoWatermark* watermark) {
  size_t k = 0;
  // k counts the record's place in its list, which is its place among the same-kind entries of
  // order_.
  for (auto it = watermarks_.begin(); it != watermarks_.end(); ++it, ++k) {
    if (it->get() == watermark) {
      watermarks_.erase(it);
      removeOrderEntry(order_, kWatermark, k);
      return;
    }
  }
}

void OverlayList::removeDate(const KelvoDateStamp* date) {
  size_t k = 0;
  for (auto it = dates_.begin(); it != dates_.end(); ++it, ++k) {
    if (it->get() == date) {
      dates_.erase(it);
      removeOrderEntry(order_, kDate, k);
      return;
    }
  }
}

void OverlayList::clearWatermarks() {
  watermarks_.clear();
  // std::erase drops every entry of this kind and keeps the others in order.
  std::erase(order_, kWatermark);
}

void OverlayList::clearDates() {
  dates_.clear();
  std::erase(order_, kDate);
}

std::vector<OverlayRef> OverlayList::drawingOrder() const {
  std::vector<OverlayRef> out;
  out.reserve(order_.size());
  auto w = watermarks_.begin();
  auto d = dates_.begin();
  // Each kind entry takes the next record of its own list; an entry whose list is exhausted is
  // skipped.
  for (uint8_t kind : order_) {
    if (kind == kWatermark && w != watermarks_.end()) {
      out.push_back({(w++)->get(), nullptr});
    } else if (kind == kDate && d != dates_.end()) {
      out.push_back({nullptr, (d++)->get()});
    }
  }
  return out;
}

void OverlayList::drawByCorner(KelvoImage* image) const {
  if (order_.empty()) return;
  KelvoRect roi{};
  // Nothing is drawn when there are no overlays or the ROI cannot be read; the area is the ROI's
  // width and height.
  if (!iGetImageROI(image, &roi)) return;
  // A date's text is the local time at the moment it is drawn.
  for (const OverlayRef& ref : drawingOrder())
    drawText(image, textOf(ref, ref.date ? currentDateText() : std::u16string()),
             roi.right - roi.left, roi.bottom - roi.top, nullptr, 0.0, 0, 0);
}

void OverlayList::drawOnQuad(KelvoImage* image, const DetectedQuad& quad) const {
  if (order_.empty()) return;
  KelvoRegionInfo info{};
  // The region info supplies the document's size, its angle and the origin that drawText turns and
  // moves each offset by.
  if (!iGetRegionInfoEx(&quad, &info)) return;
  for (const OverlayRef& ref : drawingOrder())
    drawText(image, textOf(ref, ref.date ? currentDateText() : std::u16string()), info.width,
             info.height, &quad, info.angle, info.originX, info.originY);
}

}  // namespace kelvo
