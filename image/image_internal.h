// SPDX-License-Identifier: MIT
// The record behind a KelvoImage handle, and cv::Mat views of it for the kit's C++ code.
#pragma once

#include <opencv2/core.hpp>

#include "kelvo/image.h"

// One image. pixels is the whole picture (CV_8UC3 BGR for type 1, CV_8UC1 for type 2), rows
// top-down, its step the pitch (row bytes rounded up to 4). storage owns the bytes that pixels
// looks at. roi always lies inside pixels and is never empty; it is the whole image when no
// region is set.
struct KelvoImage {
  cv::Mat storage;
  cv::Mat pixels;
  cv::Rect roi;
  int xDpi = 0;
  int yDpi = 0;
};

namespace kelvo::image {

// Row pitch of a type 1 or 2 image of this width.
inline int pitchFor(int width, int type) {
  const int bytes = width * (type == KELVO_IMAGE_COLOR ? 3 : 1);
  return (bytes + 3) & ~3;
}

// True for a non-null image of type 1 or 2 with pixels.
inline bool isValid(const KelvoImage* image) {
  return image != nullptr && !image->pixels.empty() &&
         (image->pixels.type() == CV_8UC3 || image->pixels.type() == CV_8UC1);
}

// 1 or 2 for a valid image, -1 otherwise.
inline int typeOf(const KelvoImage* image) {
  if (!isValid(image)) return -1;
  return image->pixels.channels() == 3 ? KELVO_IMAGE_COLOR : KELVO_IMAGE_GRAY;
}

// A view of the region of interest (writes go into the image).
inline cv::Mat roiView(const KelvoImage* image) { return image->pixels(image->roi); }

// A view of the whole image.
inline cv::Mat fullView(const KelvoImage* image) { return image->pixels; }

// Allocates an image of type 1 or 2 with 4-byte row pitch, pixels zeroed unless the caller
// fills every pixel itself (zeroed false; the row padding is zeroed all the same). Null for sizes out of range; throws std::bad_alloc or
// cv::Exception when memory runs out. Only inside KelvoImage; other libraries call
// iCreateImage.
KelvoImage* allocateImage(int width, int height, int type, bool zeroed = true);

}  // namespace kelvo::image
