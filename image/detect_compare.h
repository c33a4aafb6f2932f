// SPDX-License-Identifier: MIT
// Difference between two camera frames, for motion detection.
#pragma once

#include <opencv2/core.hpp>

namespace kelvo::image {

// Compares two pictures of the same size (BGR or grey, in any mix) on a grid of block means,
// after evening out the exposure between the two. The result is the share of the picture that
// changed clearly, 200 for each half percent (0 to 40000): sensor noise and exposure flicker of
// a still scene give 0 to a few, a hand moving over half a percent of the picture 200. -1 when
// the sizes differ or a picture is empty.
int compareFrames(const cv::Mat& previous, const cv::Mat& current);

}  // namespace kelvo::image
