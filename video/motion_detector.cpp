// SPDX-License-Identifier: MIT
// MotionDetector: a large change followed by a settled picture, counted frame by frame.
#include "video/motion_detector.h"

namespace kelvo {

bool MotionDetector::feed(int32_t d) {
  if (d == -1) return false;
  if (d >= kMotionLevel) {
    motionSeen_ = true;
    steadyCount_ = 0;
    return false;
  }
  if (d >= kSteadyLevel) {
    steadyCount_ = 0;
    return false;
  }
  ++steadyCount_;
  if (motionSeen_ && steadyCount_ == kSteadyFrames) {
    motionSeen_ = false;
    return true;
  }
  return false;
}

void MotionDetector::clear() {
  motionSeen_ = false;
  steadyCount_ = 0;
}

}  // namespace kelvo
