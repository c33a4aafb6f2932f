// SPDX-License-Identifier: MIT
// ImagePtr: owns one image of the image library.
#pragma once

#include <memory>

#include "kelvo/image.h"

namespace kelvo {

struct ImageRelease {
  void operator()(KelvoImage* image) const { iReleaseImage(image); }
};

using ImagePtr = std::unique_ptr<KelvoImage, ImageRelease>;

}  // namespace kelvo
