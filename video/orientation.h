// SPDX-License-Identifier: MIT
// Orientation codes of the video, their composition with each step and the ROI carried along.
#pragma once

#include <cstdint>

#include "kelvo/common.h"

namespace kelvo {

// One step that the application applies to the current orientation.
enum class OrientationStep { RotateLeft = 0, RotateRight = 1, Rotate180 = 2, Flip = 3, Mirror = 4 };

// The orientation after applying step to current (codes 1 to 8; anything else counts as 1).
int32_t nextOrientation(int32_t current, OrientationStep step);

// Whether the orientation exchanges width and height (codes 2, 3, 7 and 8).
bool swapsAxes(int32_t orientation);

// The ROI after step, given the oriented width and height before the step.
KelvoRect stepRoi(const KelvoRect& roi, int32_t width, int32_t height, OrientationStep step);

}  // namespace kelvo
