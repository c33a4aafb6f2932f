// SPDX-License-Identifier: MIT
// Orientation codes of the video, their composition with each step and the ROI carried along.
#include "video/orientation.h"

namespace kelvo {

namespace {

// Rows: current orientation 1-8; columns: rotate left, rotate right, rotate 180, flip, mirror.
// Each entry is the current transform followed by the step.
constexpr int32_t kNext[8][5] = {
    {2, 3, 4, 5, 6}, {4, 1, 3, 7, 8}, {1, 4, 2, 8, 7}, {3, 2, 1, 6, 5},
    {8, 7, 6, 1, 4}, {7, 8, 5, 4, 1}, {5, 6, 8, 2, 3}, {6, 5, 7, 3, 2},
};

}  // namespace

int32_t nextOrientation(int32_t current, OrientationStep step) {
  if (current < 1 || current > 8) current = 1;
  return kNext[current - 1][static_cast<int>(step)];
}

bool swapsAxes(int32_t orientation) {
  return orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
}

KelvoRect stepRoi(const KelvoRect& r, int32_t w, int32_t h, OrientationStep step) {
  switch (step) {
    case OrientationStep::RotateLeft:
      return {r.top, w - r.right, r.bottom, w - r.left};
    case OrientationStep::RotateRight:
      return {h - r.bottom, r.left, h - r.top, r.right};
    case OrientationStep::Rotate180:
      return {w - r.right, h - r.bottom, w - r.left, h - r.top};
    case OrientationStep::Flip:
      return {r.left, h - r.bottom, r.right, h - r.top};
    case OrientationStep::Mirror:
      return {w - r.right, r.top, w - r.left, r.bottom};
  }
  return r;
}

}  // namespace kelvo
