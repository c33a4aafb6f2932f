// SPDX-License-Identifier: MIT
// VideoSettings: orientation, region of interest, filters, detection mode and overlays of a video
// object, and the renderings that apply them to a frame.
#pragma once

#include <cstdint>
#include <vector>

#include "kelvo/common.h"
#include "video/image_ptr.h"
#include "video/orientation.h"
#include "video/overlay_list.h"

namespace kelvo {

// A frame made ready for the display: the whole oriented frame and the documents found in it.
struct DisplayRendering {
  ImagePtr image;
  std::vector<DetectedQuad> regions;  // pixels of the full oriented frame
};

// Not thread-safe: the video object's settings lock guards every member and every rendering.
class VideoSettings {
 public:
  // Stream size of the device; the oriented size follows from the orientation.
  int32_t orientedWidth(int32_t streamWidth, int32_t streamHeight) const;
  int32_t orientedHeight(int32_t streamWidth, int32_t streamHeight) const;

  int32_t orientation() const { return orientation_; }
  // Applies one step to the orientation and carries the ROI along (oriented size before the
  // step: width x height).
  void step(OrientationStep step, int32_t width, int32_t height);

  const KelvoRect& roi() const { return roi_; }
  bool roiSet() const { return roiSet_; }
  // Stores the ROI when it lies inside width x height with a positive size; false otherwise.
  bool setRoi(const KelvoRect& roi, int32_t width, int32_t height);
  void resetRoi(int32_t width, int32_t height);

  // Filter codes 1-8, in the order they are applied.
  const std::vector<int32_t>& filters() const { return filters_; }
  void enableFilter(int32_t code);
  void disableFilter(int32_t code);
  void setThresholdLevel(int level) { threshold_ = static_cast<uint8_t>(level & 0xFF); }
  uint8_t thresholdLevel() const { return threshold_; }

  int32_t detectMode() const { return detectMode_; }
  void setDetectMode(int32_t mode) { detectMode_ = mode; }

  OverlayList& overlays() { return overlays_; }
  const OverlayList& overlays() const { return overlays_; }

  // The display step and re-render: orientation, filters on the whole frame, documents searched
  // inside the ROI with the overlays placed on them (or at the corners of the ROI), regions moved
  // to full-frame pixels. Takes the frame; an empty image when a stage runs out of memory.
  DisplayRendering renderForDisplay(ImagePtr frame) const;
  // The same rendering of a frame that stays untouched (the current frame): its oriented copy is
  // made in one pass instead of a copy followed by the turn.
  DisplayRendering renderForDisplayFrom(const KelvoImage* frame) const;

  // Captures: orientation, crop to the ROI, filters, then by detection mode the whole image
  // (mode 0 or nothing found), the first document (single) or every document (multi when
  // allDocuments is set, else the first), each stamped with the overlays at its corners.
  std::vector<ImagePtr> renderForCapture(ImagePtr frame, bool allDocuments) const;

  // The stages, also used one by one by the tests.
  ImagePtr applyOrientation(ImagePtr image) const;
  // A new image holding the source's own region in the orientation; the source is only read.
  ImagePtr orientedCopy(const KelvoImage* source) const;
  void applyFilters(KelvoImage* image) const;
  ImagePtr cropToRoi(ImagePtr image) const;

 private:
  // Filters, documents, overlays and regions of an oriented frame (the display step's tail).
  DisplayRendering finishDisplay(ImagePtr image) const;

  int32_t orientation_ = 1;
  KelvoRect roi_{};
  bool roiSet_ = false;
  std::vector<int32_t> filters_;
  uint8_t threshold_ = 0;
  int32_t detectMode_ = 0;
  OverlayList overlays_;
};

// Cuts the document outlined by quad out of source, upright; null when it cannot be extracted.
ImagePtr extractDocument(const KelvoImage* source, const DetectedQuad& quad);

}  // namespace kelvo
