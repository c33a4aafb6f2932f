// SPDX-License-Identifier: MIT
// The scene generator behind the detection tests and benchmark: a setup gives one frame.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "scene_generator.h"

namespace {

using kelvo::scenes::Backdrop;
using kelvo::scenes::SceneSetup;

// Benchmark figures must not depend on which scenes a run renders first: a frame rendered
// after other frames is the frame rendered alone.
TEST(SceneGenerator, SameSetupGivesTheSameFrameWhateverWasRenderedBefore) {
  for (const Backdrop backdrop : kelvo::scenes::kBackdrops) {
    SCOPED_TRACE(kelvo::scenes::backdropName(backdrop));
    SceneSetup setup;
    setup.size = {640, 480};
    setup.backdrop = backdrop;
    setup.seed = 7;
    const cv::Mat first = kelvo::scenes::renderScene(setup).image;
    SceneSetup other = setup;
    other.seed = 8;
    other.documents = 3;
    kelvo::scenes::renderScene(other);
    const cv::Mat again = kelvo::scenes::renderScene(setup).image;
    ASSERT_EQ(first.size(), again.size());
    EXPECT_EQ(cv::norm(first, again, cv::NORM_INF), 0.0);
  }
}

}  // namespace
