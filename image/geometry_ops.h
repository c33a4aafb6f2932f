// SPDX-License-Identifier: MIT
// Pixel helpers shared by the geometry and filter code of KelvoImage.
#pragma once

#include <opencv2/core.hpp>

namespace kelvo::image {

// The source pixels in the wanted type (CV_8UC3 or CV_8UC1): the view itself when it already
// is, else a converted copy.
cv::Mat sourceAs(const cv::Mat& source, int wantedType);

}  // namespace kelvo::image
