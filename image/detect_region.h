// SPDX-License-Identifier: MIT
// Size, angle and origin of a document outline, and cutting the document out upright.
#pragma once

#include <array>
#include <optional>

#include <opencv2/core.hpp>

#include "kelvo/common.h"

namespace kelvo::image {

struct RegionGeometry {
  int width = 0;       // mean length of the top and bottom sides
  int height = 0;      // mean length of the left and right sides
  double angle = 0;    // of the top side (corner 0 to 1), degrees, clockwise on the screen
  cv::Point origin;    // corner 0
  std::array<cv::Point2f, 4> corners;  // clockwise on the screen, corner 0 first
};

// Reads an outline. Corners given counter-clockwise are taken in the other direction from the
// same corner 0, so that the document is never mirrored. Empty for an outline that crosses
// itself, is not convex or has no area.
std::optional<RegionGeometry> regionGeometry(const DetectedQuad& quad);

// Maps the outline of source onto the whole of destination with a perspective correction.
// Converts between colour and grey when the two differ. destination may be source's own pixels.
void extractRegion(const cv::Mat& source, const RegionGeometry& region, cv::Mat& destination);

}  // namespace kelvo::image
