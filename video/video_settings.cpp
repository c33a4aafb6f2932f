// SPDX-License-Identifier: MIT
// VideoSettings: orientation, region of interest, filters, detection mode and overlays of a video
// object, and the renderings that apply them to a frame.
#include "video/video_settings.h"

#include <algorithm>

#include "kelvo/image.h"

namespace kelvo {

// VideoSettings keeps a video's orientation, region of interest (ROI), ordered filter codes,
// threshold, detection mode and overlays, and renders frames with them. Display goes through
// renderForDisplay, which reorients the given image, or renderForDisplayFrom, which copies a
// borrowed frame. Both then call finishDisplay to filter, detect inside the ROI, draw overlays and
// report found regions in full-image coordinates. Capture reorients, crops to the ROI, filters and
// then cuts out detected documents, falling back to the whole image. The ROI methods take the
// oriented size, as callers compute it with orientedWidth and orientedHeight.
int32_t VideoSettings::orientedWidth(int32_t streamWidth, int32_t streamHeight) const {
  return swapsAxes(orientation_) ? streamHeight : streamWidth;
}

int32_t VideoSettings::orientedHeight(int32_t streamWidth, int32_t streamHeight) const {
  return swapsAxes(orientation_) ? streamWidth : streamHeight;
}

void VideoSettings::step(OrientationStep s, int32_t width, int32_t height) {
  // The ROI is turned using the width and height passed in, which the caller takes from the
  // orientation in force before this step.
  orientation_ = nextOrientation(orientation_, s);
  // The ROI turns with the picture whether or not it was set, so a full-frame ROI stays full.
  roi_ = stepRoi(roi_, width, height, s);
}

bool VideoSettings::setRoi(const KelvoRect& r, int32_t width, int32_t height) {
  // Right and bottom are exclusive. With width 640 and height 480, {0,0,640,480} is accepted,
  // while {0,0,641,480} and any empty rectangle are rejected.
  if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || r.right > width ||
      r.bottom > height)
    return false;
  roi_ = r;
  roiSet_ = true;
  return true;
}

void VideoSettings::resetRoi(int32_t width, int32_t height) {
  // Negative sizes become 0, so a failed stream query leaves {0,0,0,0}. Because roiSet_ is false,
  // the renderings ignore the ROI.
  roi_ = {0, 0, std::max(width, 0), std::max(height, 0)};
  roiSet_ = false;
}

void VideoSettings::enableFilter(int32_t code) {
  // Erasing before appending keeps each code at most once and moves a re-enabled code to the end.
  // For example, {1,2} plus 1 gives {2,1}, and applyFilters follows that order.
  std::erase(filters_, code);
  filters_.push_back(code);
}

void VideoSettings::disableFilter(int32_t code) { std::erase(filters_, code); }

namespace {

// Quarter turns of orientations 2, 3, 7 and 8 from source's own region into a new image.
ImagePtr turnedCopy(int32_t orientation, const KelvoImage* source) {
  KelvoRect r{};
  if (!iGetImageROI(source, &r)) return nullptr;
  // The new image swaps the region's sides, so a 640x480 region gives a 480x640 image.
  ImagePtr turned(iCreateImage(r.bottom - r.top, r.right - r.left, iGetImageType(source)));
  if (!turned) return nullptr;
  // Orientation 3 turns right and 2, 7 and 8 turn left; 7 then flips and 8 mirrors in place.
  const int ok = orientation == 3 ? iRotateImageRight(turned.get(), source)
                                  : iRotateImageLeft(turned.get(), source);
  if (!ok) return nullptr;
  if (orientation == 7) iFlipImage(turned.get(), turned.get());
  if (orientation == 8) iMirrorImage(turned.get(), turned.get());
  return turned;
}

}  // namespace

// Takes ownership of image. The in-place cases return the same image, while quarter turns return a
// new one and free the passed image on return. Null means the turn failed.
ImagePtr VideoSettings::applyOrientation(ImagePtr image) const {
  switch (orientation_) {
    case 2:
    case 3:
    case 7:
    case 8:
      return turnedCopy(orientation_, image.get());
    case 4:
      iRotateImage180(image.get(), image.get());
      return image;
    case 5:
      iFlipImage(image.get(), image.get());
      return image;
    case 6:
      iMirrorImage(image.get(), image.get());
      return image;
    default:
      return image;
  }
}

// Leaves source untouched and always returns a new image built only from source's current region.
ImagePtr VideoSettings::orientedCopy(const KelvoImage* source) const {
  switch (orientation_) {
    case 2:
    case 3:
    case 7:
    case 8:
      return turnedCopy(orientation_, source);
    case 4:
    case 5:
    case 6: {
      KelvoRect r{};
      if (!iGetImageROI(source, &r)) return nullptr;
      ImagePtr out(iCreateImage(r.right - r.left, r.bottom - r.top, iGetImageType(source)));
      if (!out) return nullptr;
      const int ok = orientation_ == 4   ? iRotateImage180(out.get(), source)
                     : orientation_ == 5 ? iFlipImage(out.get(), source)
                                         : iMirrorImage(out.get(), source);
      if (!ok) return nullptr;
      return out;
    }
    default: {
      KelvoRect r{};
      if (!iGetImageROI(source, &r)) return nullptr;
      // A region covering the whole image is cloned; a partial region is copied into an image of
      // the region's size.
      if (r.left == 0 && r.top == 0 && r.right == iGetImageWidth(source) &&
          r.bottom == iGetImageHeight(source))
        return ImagePtr(iCloneImage(source));
      ImagePtr out(iCreateImage(r.right - r.left, r.bottom - r.top, iGetImageType(source)));
      if (!out || !iCopyImage(out.get(), source)) return nullptr;
      return out;
    }
  }
}

void VideoSettings::applyFilters(KelvoImage* image) const {
  // Each filter runs in place in list order; unknown codes are skipped, and code 2 uses
  // threshold_.
  for (int32_t code : filters_) {
    switch (code) {
      case 1:
        iGrayScaleImage(image, image);
        break;
      case 2:
        iThresholdImage(image, image, threshold_);
        break;
      case 3:
        iAdaptiveThresholdImage(image, image);
        break;
      case 4:
        iDenoisingImage(image, image);
        break;
      case 5:
        iReverseImage(image, image);
        break;
      case 6:
        iDimImage(image, image);
        break;
      case 7:
        iSharpenImage(image, image);
        break;
      case 8:
        iRemoveImageBkColor(image, image);
        break;
      default:
        break;
    }
  }
}

ImagePtr VideoSettings::cropToRoi(ImagePtr image) const {
  const int32_t w = roi_.right - roi_.left, h = roi_.bottom - roi_.top;
  // An image whose size already equals the ROI's is returned as it is.
  if (iGetImageWidth(image.get()) == w && iGetImageHeight(image.get()) == h) return image;
  ImagePtr cropped(iCreateImage(w, h, iGetImageType(image.get())));
  if (!cropped) return nullptr;
  // The ROI was checked against the stream size; a frame of another size that does not hold it
  // whole gives no capture rather than a partly black one.
  if (!iSetImageROI(image.get(), &roi_)) return nullptr;
  const int copied = iCopyImage(cropped.get(), image.get());
  // The ROI is reset on the source whether or not the copy succeeded.
  iResetImageROI(image.get());
  if (!copied) return nullptr;
  return cropped;
}

ImagePtr extractDocument(const KelvoImage* source, const DetectedQuad& quad) {
  KelvoRegionInfo info{};
  // The output size comes from the quad's region info, and the quad is then cut out of source into
  // it.
  if (!iGetRegionInfoEx(&quad, &info)) return nullptr;
  ImagePtr document(iCreateImage(info.width, info.height, iGetImageType(source)));
  if (!document) return nullptr;
  if (!iSplitImageObject(document.get(), source, &quad)) return nullptr;
  return document;
}

DisplayRendering VideoSettings::renderForDisplay(ImagePtr frame) const {
  ImagePtr image = applyOrientation(std::move(frame));
  if (!image) return {};
  return finishDisplay(std::move(image));
}

DisplayRendering VideoSettings::renderForDisplayFrom(const KelvoImage* frame) const {
  ImagePtr image = orientedCopy(frame);
  if (!image) return {};
  return finishDisplay(std::move(image));
}

DisplayRendering VideoSettings::finishDisplay(ImagePtr image) const {
  DisplayRendering out;
  applyFilters(image.get());

  KelvoRect area{0, 0, iGetImageWidth(image.get()), iGetImageHeight(image.get())};
  // When the ROI cannot be set, area stays the full image and the offsets below are zero.
  if (roiSet_ && iSetImageROI(image.get(), &roi_)) iGetImageROI(image.get(), &area);

  if (detectMode_ == 1) {
    DetectedQuad quad{};
    if (iGetImageObjectRegion(image.get(), &quad)) {
      out.regions.push_back(quad);
      overlays_.drawOnQuad(image.get(), quad);
    }
  } else if (detectMode_ == 2) {
    DetectedQuad quads[KELVO_MAX_OBJECTS];
    // A negative result counts as no regions, and any count above KELVO_MAX_OBJECTS is capped.
    const int n = std::clamp(iGetImageMultiObjectRegion(image.get(), quads), 0, KELVO_MAX_OBJECTS);
    for (int i = 0; i < n; ++i) {
      out.regions.push_back(quads[i]);
      overlays_.drawOnQuad(image.get(), quads[i]);
    }
  }
  // Corner overlays are drawn only when no region was found.
  if (out.regions.empty()) overlays_.drawByCorner(image.get());

  if (roiSet_) iResetImageROI(image.get());
  for (DetectedQuad& q : out.regions) {
    for (KelvoPoint& p : q.pt) {
      // Shifts points back to full-image coordinates. With the ROI at left 100 and top 50, a point
      // (10,20) becomes (110,70).
      p.x += area.left;
      p.y += area.top;
    }
  }
  out.image = std::move(image);
  return out;
}

std::vector<ImagePtr> VideoSettings::renderForCapture(ImagePtr frame, bool allDocuments) const {
  std::vector<ImagePtr> out;
  ImagePtr image = applyOrientation(std::move(frame));
  // Orientation comes first, so the ROI is read in oriented coordinates.
  if (image && roiSet_) image = cropToRoi(std::move(image));
  if (!image) return out;
  applyFilters(image.get());

  if (detectMode_ == 1) {
    DetectedQuad quad{};
    if (iGetImageObjectRegion(image.get(), &quad)) {
      if (ImagePtr document = extractDocument(image.get(), quad))
        out.push_back(std::move(document));
    }
  } else if (detectMode_ == 2) {
    DetectedQuad quads[KELVO_MAX_OBJECTS];
    const int n = std::clamp(iGetImageMultiObjectRegion(image.get(), quads), 0, KELVO_MAX_OBJECTS);
    // Without allDocuments, the loop stops after the first document that is cut out successfully.
    for (int i = 0; i < n && (allDocuments || out.empty()); ++i) {
      if (ImagePtr document = extractDocument(image.get(), quads[i]))
        out.push_back(std::move(document));
    }
  }
  // Nothing found (or nothing could be cut out): the whole image.
  if (out.empty()) out.push_back(std::move(image));

  // Each output image gets the corner overlays, including the whole-image fallback.
  for (ImagePtr& captured : out) overlays_.drawByCorner(captured.get());
  return out;
}

}  // namespace kelvo
