// SPDX-License-Identifier: MIT
// Copy, colour to grey, flips, mirror and turns between the ROIs of two images.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "image/export_guard.h"
#include "image/geometry_ops.h"
#include "image/image_internal.h"
#include "image/pixel_rows.h"

namespace kelvo::image {

// Returns the view itself when its type already matches, so it still shares the source's bytes and
// callers can compare data pointers; otherwise it converts into a new matrix, to grey when CV_8UC1
// is wanted and from grey to BGR for any other wanted type.
cv::Mat sourceAs(const cv::Mat& source, int wantedType) {
  if (source.type() == wantedType) return source;
  cv::Mat converted;
  cv::cvtColor(source, converted,
               wantedType == CV_8UC1 ? cv::COLOR_BGR2GRAY : cv::COLOR_GRAY2BGR);
  return converted;
}

namespace {

// kHalf is a flip plus a mirror (half turn); kLeft and kRight are quarter turns.
enum class Turn { kNone, kFlip, kMirror, kHalf, kLeft, kRight };

// Shared body of the copy, flip, mirror and turn exports: returns 1 when the pixels were written,
// 0 for an invalid image, a destination ROI of the wrong size, or a quarter turn within one image.
int transform(const char* function, KelvoImage* destination, const KelvoImage* source,
              Turn turn) {
  return guarded<int>(function, 0, [&]() -> int {
    if (!isValid(destination) || !isValid(source)) return 0;
    const bool quarter = turn == Turn::kLeft || turn == Turn::kRight;
    const cv::Rect& s = source->roi;
    const cv::Rect& d = destination->roi;
    // A quarter turn swaps width and height: a 640 x 480 source ROI needs a 480 x 640 destination
    // ROI.
    const cv::Size wanted = quarter ? cv::Size(s.height, s.width) : s.size();
    if (d.size() != wanted) return 0;
    // quarterTurn must not read and write the same bytes, so a quarter turn within one image is
    // refused even when the two ROIs do not overlap.
    if (quarter && destination == source) return 0;
    cv::Mat out = roiView(destination);
    // Converting to the destination's type lets a copy cross between colour and grey images; with
    // equal types no conversion happens, so in and out share bytes when both are the same ROI of
    // the same image.
    const cv::Mat in = sourceAs(roiView(source), out.type());
    switch (turn) {
      case Turn::kNone:
        // Copying a view onto itself would change nothing, so it is skipped.
        if (in.data != out.data) in.copyTo(out);
        break;
      case Turn::kFlip:
        cv::flip(in, out, 0);
        break;
      case Turn::kMirror:
        // mirrorRows copes with in and out being the same view on its own.
        mirrorRows(in, out, false);
        break;
      case Turn::kHalf:
        mirrorRows(in, out, true);
        break;
      case Turn::kLeft:
      case Turn::kRight:
        quarterTurn(in, out, turn == Turn::kLeft);
        break;
    }
    return 1;
  });
}

}  // namespace

}  // namespace kelvo::image

using namespace kelvo::image;

extern "C" {

KELVO_API int KELVO_CALL iCopyImage(KelvoImage* destination, const KelvoImage* source) {
  return transform("iCopyImage", destination, source, Turn::kNone);
}

KELVO_API int KELVO_CALL iColorImage2Gray(KelvoImage* destination, const KelvoImage* source) {
  return guarded<int>("iColorImage2Gray", 0, [&]() -> int {
    if (!isValid(destination) || !isValid(source)) return 0;
    if (destination->roi.size() != source->roi.size()) return 0;
    cv::Mat out = roiView(destination);
    const cv::Mat grey = sourceAs(roiView(source), CV_8UC1);
    // A grey destination takes the grey pixels directly; a colour destination gets the grey value
    // in all three channels.
    if (out.type() == CV_8UC1) {
      // When source and destination are the same grey ROI, the pixels are already grey.
      if (grey.data != out.data) grey.copyTo(out);
    } else {
      cv::cvtColor(grey, out, cv::COLOR_GRAY2BGR);
    }
    return 1;
  });
}

KELVO_API int KELVO_CALL iFlipImage(KelvoImage* destination, const KelvoImage* source) {
  return transform("iFlipImage", destination, source, Turn::kFlip);
}

KELVO_API int KELVO_CALL iMirrorImage(KelvoImage* destination, const KelvoImage* source) {
  return transform("iMirrorImage", destination, source, Turn::kMirror);
}

KELVO_API int KELVO_CALL iRotateImageLeft(KelvoImage* destination, const KelvoImage* source) {
  return transform("iRotateImageLeft", destination, source, Turn::kLeft);
}

KELVO_API int KELVO_CALL iRotateImageRight(KelvoImage* destination, const KelvoImage* source) {
  return transform("iRotateImageRight", destination, source, Turn::kRight);
}

KELVO_API int KELVO_CALL iRotateImage180(KelvoImage* destination, const KelvoImage* source) {
  return transform("iRotateImage180", destination, source, Turn::kHalf);
}

}  // extern "C"
