// SPDX-License-Identifier: MIT
// Frame comparison: still frames stay under the steady threshold, movement reaches the motion
// threshold, at several frame sizes; ROIs, mixed types and bad arguments.
#include <algorithm>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include "detect_test_util.h"

namespace kelvo::test {
namespace {

// The thresholds the video pipeline applies to the comparison.
constexpr int kMotion = 200;
constexpr int kSteady = 20;

struct SequenceCase {
  const char* name;
  cv::Size size;
  scenes::Backdrop backdrop;
  double noise;
};

class MotionSequence : public ::testing::TestWithParam<SequenceCase> {};

// Still frames (with sensor noise, exposure flicker and JPEG) stay below 20; the hand coming in
// and going out and the page turning each cross 200.
TEST_P(MotionSequence, StillStaysLowAndMovementCrossesTheThreshold) {
  const SequenceCase& c = GetParam();
  scenes::SceneSetup setup;
  setup.size = c.size;
  setup.backdrop = c.backdrop;
  setup.noiseSigma = c.noise;
  setup.seed = 5;
  const auto seq = scenes::renderMotionSequence(setup, 4, 5);
  std::vector<ImagePtr> frames;
  for (const auto& f : seq.frames) frames.push_back(toImage(f));
  int peak[3] = {0, 0, 0};
  for (size_t i = 1; i < frames.size(); ++i) {
    const int d = iCompareImage(frames[i - 1].get(), frames[i].get());
    EXPECT_GE(d, 0) << "frame " << i;
    if (seq.phase[i] == 0) {
      EXPECT_LT(d, kSteady) << "still frame " << i;
    }
    peak[seq.phase[i]] = std::max(peak[seq.phase[i]], d);
  }
  EXPECT_GE(peak[1], kMotion) << "hand";
  EXPECT_GE(peak[2], kMotion) << "page turn";
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, MotionSequence,
    ::testing::Values(SequenceCase{"Vga", {640, 480}, scenes::Backdrop::DarkDesk, 3.0},
                      SequenceCase{"NoisyWhite", {1296, 972}, scenes::Backdrop::WhitePaper, 7.0},
                      SequenceCase{"Cloth", {1024, 768}, scenes::Backdrop::PatternedCloth, 4.0}),
    [](const auto& p) { return std::string(p.param.name); });

// A grey copy of a colour frame compares as the same picture; only the ROIs are compared.
TEST(CompareImage, ComparesGreyWithColourAndOnlyTheRois) {
  scenes::SceneSetup setup;
  setup.size = {800, 600};
  setup.seed = 9;
  const cv::Mat colour = scenes::renderScene(setup).image;
  cv::Mat grey;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  const ImagePtr a = toImage(colour), b = toImage(grey);
  const int same = iCompareImage(a.get(), b.get());
  EXPECT_GE(same, 0);
  EXPECT_LT(same, kSteady);

  // Paint over the right half of one copy: different as a whole, equal on the left halves.
  cv::Mat changed = colour.clone();
  changed(cv::Rect(400, 0, 400, 600)).setTo(cv::Scalar(255, 255, 255));
  const ImagePtr c = toImage(changed);
  EXPECT_GE(iCompareImage(a.get(), c.get()), kMotion);
  const KelvoRect left{0, 0, 400, 600};
  ASSERT_NE(iSetImageROI(a.get(), &left), 0);
  ASSERT_NE(iSetImageROI(c.get(), &left), 0);
  EXPECT_LT(iCompareImage(a.get(), c.get()), kSteady);
}

TEST(CompareImage, HasNoResultForBadArgumentsOrDifferentSizes) {
  const ImagePtr a(iCreateImage(64, 48, KELVO_IMAGE_COLOR));
  const ImagePtr b(iCreateImage(64, 40, KELVO_IMAGE_COLOR));
  const ImagePtr tiny(iCreateImage(1, 1, KELVO_IMAGE_GRAY));
  EXPECT_EQ(iCompareImage(nullptr, a.get()), -1);
  EXPECT_EQ(iCompareImage(a.get(), nullptr), -1);
  EXPECT_EQ(iCompareImage(a.get(), b.get()), -1);
  EXPECT_EQ(iCompareImage(a.get(), a.get()), 0);
  EXPECT_EQ(iCompareImage(tiny.get(), tiny.get()), 0);
}

}  // namespace
}  // namespace kelvo::test
