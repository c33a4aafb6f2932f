// SPDX-License-Identifier: MIT
// Difference between two camera frames, for motion detection.
#pragma once

#include <opencv2/core.hpp>

namespace kelvo::image {

// Compares two pictures of the same size (BGR or grey, in any mix) block by block. The result is
// 100 times the mean change of brightness per block beyond the noise floor, after evening out
// the exposure between the two: sensor noise and exposure flicker of a still scene give 0 to a
// few, a hand over a tenth of the picture several hundred. -1 when the sizes differ or a
// picture is empty.
int compareFrames(const cv::Mat& previous, const cv::Mat& current);

}  // namespace kelvo::image
