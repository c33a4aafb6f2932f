// SPDX-License-Identifier: MIT
// Region information and perspective extraction of a document outline.
#include "image/detect_region.h"

#include <array>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace kelvo::image {
namespace {

constexpr double kPi = 3.14159265358979323846;

double cross(cv::Point2d o, cv::Point2d a, cv::Point2d b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

}  // namespace

std::optional<RegionGeometry> regionGeometry(const DetectedQuad& quad) {
  std::array<cv::Point2d, 4> p;
  for (int i = 0; i < 4; ++i) p[i] = cv::Point2d(quad.pt[i].x, quad.pt[i].y);
  // Every turn the same way: convex and not crossing itself.
  int positive = 0, negative = 0;
  for (int i = 0; i < 4; ++i) {
    const double c = cross(p[i], p[(i + 1) % 4], p[(i + 2) % 4]);
    if (c > 0) ++positive;
    if (c < 0) ++negative;
  }
  if (positive != 4 && negative != 4) return std::nullopt;
  if (negative == 4) std::swap(p[1], p[3]);  // counter-clockwise on the screen
  RegionGeometry g;
  for (int i = 0; i < 4; ++i) g.corners[i] = cv::Point2f(static_cast<float>(p[i].x), static_cast<float>(p[i].y));
  const double top = cv::norm(p[1] - p[0]), bottom = cv::norm(p[2] - p[3]);
  const double left = cv::norm(p[3] - p[0]), right = cv::norm(p[2] - p[1]);
  g.width = static_cast<int>(std::lround((top + bottom) / 2));
  g.height = static_cast<int>(std::lround((left + right) / 2));
  if (g.width < 1 || g.height < 1) return std::nullopt;
  g.angle = std::atan2(p[1].y - p[0].y, p[1].x - p[0].x) * 180.0 / kPi;
  g.origin = cv::Point(quad.pt[0].x, quad.pt[0].y);
  return g;
}

void extractRegion(const cv::Mat& source, const RegionGeometry& region, cv::Mat& destination) {
  const int w = destination.cols, h = destination.rows;
  // Corners are pixel centres on the document's rim; they land on the rim of the destination.
  const std::array<cv::Point2f, 4> target = {cv::Point2f(-0.5f, -0.5f), cv::Point2f(w - 0.5f, -0.5f),
                                             cv::Point2f(w - 0.5f, h - 0.5f), cv::Point2f(-0.5f, h - 0.5f)};
  const cv::Mat transform = cv::getPerspectiveTransform(region.corners.data(), target.data());
  cv::Mat from = source;
  if (source.channels() != destination.channels()) {
    cv::cvtColor(source, from, source.channels() == 3 ? cv::COLOR_BGR2GRAY : cv::COLOR_GRAY2BGR);
  } else if (source.datastart == destination.datastart) {
    from = source.clone();  // cutting an image into itself
  }
  cv::Mat out = destination;  // a view: warpPerspective writes through it
  cv::warpPerspective(from, out, transform, destination.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  if (out.data != destination.data) out.copyTo(destination);
}

}  // namespace kelvo::image
