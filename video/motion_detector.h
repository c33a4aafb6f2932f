// SPDX-License-Identifier: MIT
// MotionDetector: a large change followed by a settled picture, counted frame by frame.
#pragma once

#include <cstdint>

namespace kelvo {

// Follows the differences between consecutive raw frames. A difference of 200 or more is motion;
// 20 to 199 is unrest that restarts the count of steady frames; below 20 is a steady frame. The
// third steady frame in a row after motion is the settle: it is reported once, and a new large
// change is needed before the next report. Not thread-safe: the owner's motion lock guards it.
class MotionDetector {
 public:
  static constexpr int32_t kMotionLevel = 200;
  static constexpr int32_t kSteadyLevel = 20;
  static constexpr int32_t kSteadyFrames = 3;

  // Feeds one difference (-1: no result, ignored). True when the picture has just settled after
  // motion; the caller then checks for an object on the stage.
  bool feed(int32_t difference);
  void clear();

  bool motionSeen() const { return motionSeen_; }
  int32_t steadyCount() const { return steadyCount_; }

 private:
  bool motionSeen_ = false;
  int32_t steadyCount_ = 0;
};

}  // namespace kelvo
