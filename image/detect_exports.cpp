// SPDX-License-Identifier: MIT
// Exports of the document search, region information, extraction and frame comparison.
#include <algorithm>

#include "image/detect_compare.h"
#include "image/detect_document.h"
#include "image/detect_region.h"
#include "image/export_guard.h"
#include "image/image_internal.h"

using namespace kelvo::image;

namespace {

// Outlines go out as whole pixels inside the searched region.
DetectedQuad toDetectedQuad(const DocumentQuad& q, cv::Size size) {
  DetectedQuad out{};
  for (int i = 0; i < 4; ++i) {
    // Rounding then clamping keeps every corner a valid pixel of the searched region: in a view
    // 640 wide, x = -0.4 rounds to 0 and x = 640.3 rounds to 640, which is clamped to 639.
    out.pt[i].x = std::clamp(cvRound(q[i].x), 0, size.width - 1);
    out.pt[i].y = std::clamp(cvRound(q[i].y), 0, size.height - 1);
  }
  return out;
}

// Each thread searches with its own finder, kept from call to call so that its buffers are
// reused; it goes when the thread ends.
DocumentFinder& threadFinder() {
  thread_local DocumentFinder finder;
  return finder;
}

}  // namespace

extern "C" {

KELVO_API int KELVO_CALL iCompareImage(const KelvoImage* previous, const KelvoImage* current) {
  return guarded("iCompareImage", -1, [&] {
    // -1 stands for unusable input; other results come from compareFrames.
    if (!isValid(previous) || !isValid(current)) return -1;
    return compareFrames(roiView(previous), roiView(current));
  });
}

KELVO_API int KELVO_CALL iDetectImageObject(const KelvoImage* image) {
  return guarded("iDetectImageObject", 0, [&] {
    if (!isValid(image)) return 0;
    // Only whether a main document exists is reported; its outline is dropped, so
    // iGetImageObjectRegion searches the picture again.
    return threadFinder().findOne(roiView(image)).has_value() ? 1 : 0;
  });
}

KELVO_API int KELVO_CALL iGetImageObjectRegion(const KelvoImage* image, DetectedQuad* quad) {
  return guarded("iGetImageObjectRegion", 0, [&] {
    if (!isValid(image) || quad == nullptr) return 0;
    const cv::Mat view = roiView(image);
    // Corners are found in the coordinates of the image's region view, so they are clamped to that
    // view's size, not the whole image's.
    const auto found = threadFinder().findOne(view);
    if (!found) return 0;
    *quad = toDetectedQuad(*found, view.size());
    return 1;
  });
}

KELVO_API int KELVO_CALL iGetImageMultiObjectRegion(const KelvoImage* image,
                                                   DetectedQuad* quads) {
  return guarded("iGetImageMultiObjectRegion", -1, [&] {
    if (!isValid(image) || quads == nullptr) return -1;
    const cv::Mat view = roiView(image);
    // The caller's array must hold KELVO_MAX_OBJECTS entries, because findAll returns at most that
    // many. They arrive in rows top to bottom, left to right within a row. The return value is the
    // count, possibly 0, or -1 for bad input.
    const auto found = threadFinder().findAll(view, KELVO_MAX_OBJECTS);
    for (size_t i = 0; i < found.size(); ++i) quads[i] = toDetectedQuad(found[i], view.size());
    return static_cast<int>(found.size());
  });
}

KELVO_API int KELVO_CALL iGetRegionInfoEx(const DetectedQuad* quad, KelvoRegionInfo* info) {
  return guarded("iGetRegionInfoEx", 0, [&] {
    if (quad == nullptr || info == nullptr) return 0;
    const auto region = regionGeometry(*quad);
    // An outline from which regionGeometry derives no region is reported as failure (0) and info
    // is left untouched.
    if (!region) return 0;
    info->width = region->width;
    info->height = region->height;
    info->angle = region->angle;
    info->originX = region->origin.x;
    info->originY = region->origin.y;
    return 1;
  });
}

KELVO_API int KELVO_CALL iSplitImageObject(KelvoImage* destination, const KelvoImage* source,
                                           const DetectedQuad* quad) {
  return guarded("iSplitImageObject", 0, [&] {
    if (!isValid(destination) || !isValid(source) || quad == nullptr) return 0;
    const auto region = regionGeometry(*quad);
    if (!region) return 0;
    cv::Mat target = roiView(destination);
    // The source region is cut out along the outline's geometry into the destination's region
    // view.
    extractRegion(roiView(source), *region, target);
    return 1;
  });
}

}  // extern "C"
