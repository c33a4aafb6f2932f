// SPDX-License-Identifier: MIT
// OverlayList: the watermarks and date stamps of a video object, their order and their drawing.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/image.h"
#include "kelvo/video.h"

// The video object's own copy of a watermark; its address is the handle the application holds.
struct KelvoWatermark {
  std::u16string faceName;
  std::u16string text;
  int32_t drawParam = 0;
  uint8_t drawByte = 0;
  int32_t position = 1;
};

// The video object's own copy of a date stamp.
struct KelvoDateStamp {
  std::u16string faceName;
  int32_t drawParam = 0;
  uint8_t drawByte = 0;
  int32_t position = 1;
};

namespace kelvo {

// Font and top-left corner of one text in an area of width by height pixels.
struct OverlayLayout {
  int32_t fontHeight = 0;
  int32_t fontWidth = 0;
  int32_t marginX = 0;
  int32_t marginY = 0;
  int32_t x = 0;
  int32_t y = 0;
};

// Font cell height for an area of this width: width / 45.5, at least 25.
int32_t overlayFontHeight(int32_t areaWidth);
// Average character width for a font of this height: height / 2.25.
int32_t overlayFontWidth(int32_t fontHeight);
// Where a text of extent (cx, cy) sits at corner position (1-4) of a width x height area.
OverlayLayout cornerLayout(int32_t width, int32_t height, int32_t cx, int32_t cy, int32_t position);

// The date text of the local time now: "YYYY/MM/DD hh:mm:ss".
std::u16string currentDateText();

// One entry of the drawing order: a watermark or a date stamp.
struct OverlayRef {
  const KelvoWatermark* watermark = nullptr;
  const KelvoDateStamp* date = nullptr;
};

// Not thread-safe: the video object's settings lock guards it.
class OverlayList {
 public:
  // Own copies; null for a record that is refused (empty text, position outside 1-4).
  KelvoWatermark* addWatermark(const WatermarkInfo& info);
  KelvoDateStamp* addDate(const DateInfo& info);
  // Remove one overlay by its handle; unknown handles change nothing.
  void removeWatermark(const KelvoWatermark* watermark);
  void removeDate(const KelvoDateStamp* date);
  void clearWatermarks();
  void clearDates();

  bool empty() const { return order_.empty(); }
  // The overlays in drawing order (order of addition across both kinds).
  std::vector<OverlayRef> drawingOrder() const;

  // Draws every overlay at its corner of the image's own region.
  void drawByCorner(KelvoImage* image) const;
  // Draws every overlay at its corner of the document outlined by quad (pixels of the image's
  // own region), turned with the document.
  void drawOnQuad(KelvoImage* image, const DetectedQuad& quad) const;

 private:
  enum Kind : uint8_t { kWatermark = 1, kDate = 2 };
  static void removeOrderEntry(std::vector<uint8_t>& order, uint8_t kind, size_t k);

  std::list<std::unique_ptr<KelvoWatermark>> watermarks_;
  std::list<std::unique_ptr<KelvoDateStamp>> dates_;
  std::vector<uint8_t> order_;  // one Kind per overlay, in order of addition
};

}  // namespace kelvo
