// SPDX-License-Identifier: MIT
// Helpers of the detection tests: generated scenes as image handles, outlines as quads.
#pragma once

#include <memory>

#include <opencv2/core.hpp>

#include "kelvo/image.h"
#include "scene_generator.h"

namespace kelvo::test {

// Lets unique_ptr call iReleaseImage, so an ImagePtr releases its image when it goes out of scope.
struct ImageDeleter {
  void operator()(KelvoImage* image) const { iReleaseImage(image); }
};
using ImagePtr = std::unique_ptr<KelvoImage, ImageDeleter>;

inline ImagePtr toImage(const cv::Mat& picture) {
  // Three channels give a colour image, any other count grey; the Mat's row step is passed as the
  // pitch.
  return ImagePtr(iCreateImageFromRawData(picture.cols, picture.rows,
                                          picture.channels() == 3 ? KELVO_IMAGE_COLOR : KELVO_IMAGE_GRAY,
                                          picture.data, static_cast<int>(picture.step), 1));
}

// The ROI of an image as a cv::Mat copy.
inline cv::Mat toMat(const KelvoImage* image) {
  KelvoRect r{};
  iGetImageROI(image, &r);
  const int type = iGetImageType(image) == KELVO_IMAGE_COLOR ? CV_8UC3 : CV_8UC1;
  // Wraps the image's own bits without copying, with the pitch as row step.
  const cv::Mat whole(iGetImageHeight(image), iGetImageWidth(image), type, iGetImageBits(image),
                      static_cast<size_t>(iGetImagePitch(image)));
  // The crop is right - left wide and bottom - top high; clone lets the Mat outlive the image.
  return whole(cv::Rect(r.left, r.top, r.right - r.left, r.bottom - r.top)).clone();
}

inline scenes::Quad toQuad(const DetectedQuad& d) {
  scenes::Quad q;
  // Corners keep their order, from integer to float.
  for (int i = 0; i < 4; ++i) q[i] = cv::Point2f(static_cast<float>(d.pt[i].x), static_cast<float>(d.pt[i].y));
  return q;
}

inline DetectedQuad toDetected(const scenes::Quad& q) {
  DetectedQuad d{};
  for (int i = 0; i < 4; ++i) {
    // Rounded to the nearest pixel, so 12.6 becomes 13.
    d.pt[i].x = cvRound(q[i].x);
    d.pt[i].y = cvRound(q[i].y);
  }
  return d;
}

}  // namespace kelvo::test
