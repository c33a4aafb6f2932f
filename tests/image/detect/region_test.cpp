// SPDX-License-Identifier: MIT
// Region information of outlines and extraction of a turned page.
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include "detect_test_util.h"

namespace kelvo::test {
namespace {

struct RegionCase {
  const char* name;
  DetectedQuad quad;
  int ok;
  int width, height;
  double angle;
};

class RegionInfo : public ::testing::TestWithParam<RegionCase> {};

TEST_P(RegionInfo, GivesSizeAngleAndOrigin) {
  const RegionCase& c = GetParam();
  KelvoRegionInfo info{-1, -1, -1.0, -1, -1};
  ASSERT_EQ(iGetRegionInfoEx(&c.quad, &info), c.ok);
  if (!c.ok) return;
  EXPECT_EQ(info.width, c.width);
  EXPECT_EQ(info.height, c.height);
  EXPECT_NEAR(info.angle, c.angle, 0.05);
  EXPECT_EQ(info.originX, c.quad.pt[0].x);
  EXPECT_EQ(info.originY, c.quad.pt[0].y);
}

INSTANTIATE_TEST_SUITE_P(
    Outlines, RegionInfo,
    ::testing::Values(
        RegionCase{"Upright", {{{10, 20}, {110, 20}, {110, 70}, {10, 70}}}, 1, 100, 50, 0.0},
        // Top side going down to the right: a positive angle (clockwise on the screen).
        RegionCase{"TurnedClockwise", {{{0, 0}, {100, 100}, {50, 150}, {-50, 50}}}, 1, 141, 71, 45.0},
        RegionCase{"TurnedBack", {{{0, 100}, {100, 0}, {150, 50}, {50, 150}}}, 1, 141, 71, -45.0},
        // Keystone: the mean of opposite sides.
        RegionCase{"Keystone", {{{20, 0}, {80, 0}, {100, 60}, {0, 60}}}, 1, 80, 63, 0.0},
        // Given the other way round: the same corner 0, never a mirrored document.
        RegionCase{"CounterClockwise", {{{10, 20}, {10, 70}, {110, 70}, {110, 20}}}, 1, 100, 50, 0.0},
        RegionCase{"CrossesItself", {{{0, 0}, {100, 100}, {100, 0}, {0, 100}}}, 0, 0, 0, 0.0},
        RegionCase{"NotConvex", {{{0, 0}, {100, 0}, {20, 20}, {0, 100}}}, 0, 0, 0, 0.0},
        RegionCase{"AllOnALine", {{{0, 0}, {10, 0}, {20, 0}, {30, 0}}}, 0, 0, 0, 0.0},
        RegionCase{"OnePoint", {{{5, 5}, {5, 5}, {5, 5}, {5, 5}}}, 0, 0, 0, 0.0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(RegionInfo, RefusesNullArguments) {
  DetectedQuad q{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
  KelvoRegionInfo info{};
  EXPECT_EQ(iGetRegionInfoEx(nullptr, &info), 0);
  EXPECT_EQ(iGetRegionInfoEx(&q, nullptr), 0);
}

// A page with a black block at its top-left corner and level lines of print.
cv::Mat pageTexture(cv::Size size) {
  cv::Mat tex(size, CV_8UC3, cv::Scalar(240, 240, 240));
  cv::rectangle(tex, {20, 20}, {80, 80}, cv::Scalar(0, 0, 0), cv::FILLED);
  for (int y = 130; y < size.height - 40; y += 60)
    cv::rectangle(tex, {40, y}, {size.width - 40, y + 12}, cv::Scalar(30, 30, 30), cv::FILLED);
  return tex;
}

// Centre row of ink within the columns [x0, x1) of the band of rows [y0, y1).
double inkRow(const cv::Mat& grey, int x0, int x1, int y0, int y1) {
  double sum = 0, weight = 0;
  for (int y = std::max(0, y0); y < std::min(grey.rows, y1); ++y)
    for (int x = x0; x < x1; ++x) {
      const double ink = 255.0 - grey.at<uchar>(y, x);
      if (ink > 100) {
        sum += ink * y;
        weight += ink;
      }
    }
  return weight > 0 ? sum / weight : -1;
}

// A page turned by 28 degrees in slight perspective comes out upright: the corner block at the
// top left and each line of print level from its left end to its right end.
TEST(SplitImageObject, CutsATurnedPageOutUpright) {
  const cv::Size texSize(600, 800);
  const cv::Mat tex = pageTexture(texSize);
  const std::vector<cv::Point2f> src = {{0, 0}, {600, 0}, {600, 800}, {0, 800}};
  const double a = 28 * 3.14159265358979 / 180;
  scenes::Quad q;
  const cv::Point2f centre(700, 560);
  const cv::Point2f local[4] = {{-300, -400}, {290, -392}, {300, 400}, {-292, 396}};
  for (int i = 0; i < 4; ++i)
    q[i] = centre + cv::Point2f(static_cast<float>(local[i].x * std::cos(a) - local[i].y * std::sin(a)),
                                static_cast<float>(local[i].x * std::sin(a) + local[i].y * std::cos(a)));
  cv::Mat scene(1120, 1400, CV_8UC3, cv::Scalar(60, 50, 45));
  const cv::Mat h = cv::getPerspectiveTransform(src, std::vector<cv::Point2f>(q.begin(), q.end()));
  cv::warpPerspective(tex, scene, h, scene.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
  const ImagePtr source = toImage(scene);

  DetectedQuad found{};
  ASSERT_NE(iGetImageObjectRegion(source.get(), &found), 0);
  KelvoRegionInfo info{};
  ASSERT_NE(iGetRegionInfoEx(&found, &info), 0);
  EXPECT_NEAR(info.width, 591, 6);
  EXPECT_NEAR(info.height, 794, 6);
  EXPECT_NEAR(info.angle, 28.8, 1.0);
  for (const int type : {KELVO_IMAGE_COLOR, KELVO_IMAGE_GRAY}) {
    const ImagePtr out(iCreateImage(info.width, info.height, type));
    ASSERT_EQ(iSplitImageObject(out.get(), source.get(), &found), 1);
    cv::Mat grey = toMat(out.get());
    if (grey.channels() == 3) cv::cvtColor(grey, grey, cv::COLOR_BGR2GRAY);
    // The corner block, scaled from the page's own 600 x 800.
    const double sx = info.width / 600.0, sy = info.height / 800.0;
    EXPECT_LT(grey.at<uchar>(cvRound(50 * sy), cvRound(50 * sx)), 60);
    EXPECT_GT(grey.at<uchar>(cvRound(50 * sy), grey.cols - cvRound(50 * sx)), 180);
    EXPECT_GT(grey.at<uchar>(grey.rows - cvRound(50 * sy), cvRound(50 * sx)), 180);
    for (int y = 130; y < 760; y += 60) {
      const int y0 = cvRound((y - 20) * sy), y1 = cvRound((y + 32) * sy);
      const double left = inkRow(grey, cvRound(60 * sx), cvRound(160 * sx), y0, y1);
      const double right = inkRow(grey, cvRound(440 * sx), cvRound(540 * sx), y0, y1);
      ASSERT_GT(left, 0);
      ASSERT_GT(right, 0);
      EXPECT_NEAR(left, right, 1.0) << "line at " << y;
      EXPECT_NEAR(left, (y + 6) * sy, 2.5) << "line at " << y;
    }
  }
}

// Cutting into the source image itself reads the untouched source.
TEST(SplitImageObject, CutsIntoItsOwnSource) {
  cv::Mat scene(300, 400, CV_8UC3, cv::Scalar(0, 0, 0));
  cv::rectangle(scene, {100, 50}, {299, 149}, cv::Scalar(255, 255, 255), cv::FILLED);
  cv::rectangle(scene, {100, 150}, {299, 249}, cv::Scalar(0, 0, 255), cv::FILLED);
  const ImagePtr image = toImage(scene);
  const DetectedQuad q{{{100, 50}, {299, 50}, {299, 249}, {100, 249}}};
  ASSERT_EQ(iSplitImageObject(image.get(), image.get(), &q), 1);
  const cv::Mat out = toMat(image.get());
  // The white top half fills the top of the image, the red half its bottom.
  EXPECT_EQ(out.at<cv::Vec3b>(40, 200), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(out.at<cv::Vec3b>(260, 200), cv::Vec3b(0, 0, 255));
}

TEST(SplitImageObject, RefusesBadArguments) {
  const ImagePtr a(iCreateImage(40, 30, KELVO_IMAGE_COLOR));
  const ImagePtr b(iCreateImage(40, 30, KELVO_IMAGE_COLOR));
  const DetectedQuad ok{{{0, 0}, {39, 0}, {39, 29}, {0, 29}}};
  const DetectedQuad crossed{{{0, 0}, {39, 29}, {39, 0}, {0, 29}}};
  EXPECT_EQ(iSplitImageObject(nullptr, b.get(), &ok), 0);
  EXPECT_EQ(iSplitImageObject(a.get(), nullptr, &ok), 0);
  EXPECT_EQ(iSplitImageObject(a.get(), b.get(), nullptr), 0);
  EXPECT_EQ(iSplitImageObject(a.get(), b.get(), &crossed), 0);
  EXPECT_EQ(iSplitImageObject(a.get(), b.get(), &ok), 1);
}

}  // namespace
}  // namespace kelvo::test
