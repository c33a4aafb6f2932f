// SPDX-License-Identifier: MIT
// Four-sided outlines closed by straight edges of a picture: the corners where two edges end.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "image/detect_document.h"

namespace kelvo::image {

// Finds the straight edges of a small picture (a gradient Hough transform that keeps each
// edge's polarity), cuts each into the stretches where the picture really has that edge, and
// forms outlines from corners where two edges meet and both end (an L, not the X of two stripes
// crossing or the T of a stripe ending on a page). Works on the gradient of the reduced copy.
class LineQuadFinder {
 public:
  // gradX, gradY: CV_32F gradient; mag2: its squared length; minGradient: weakest edge counted;
  // minSide: shortest side. The strongest peaks of the transform are looked at closely; quickLooks
  // (at least that many) bounds the peaks given a quick look for an unbroken stretch first, of
  // which only those that have one count towards the peaks looked at closely. A busy stage's
  // stripes run across the whole picture: their peaks outvote a document's shorter sides, and
  // most have no long unbroken stretch.
  LineQuadFinder(const cv::Mat& gradX, const cv::Mat& gradY, const cv::Mat& mag2, float minGradient,
                 double minSide, int quickLooks = 0);

  // The best outlines, at most maxCount, clockwise on the screen, best first. hand (CV_8U, the
  // picture's size, non-zero on skin), when given: a side that fingers lie across is judged by
  // its stretches beside them. moreDistinct: after those, up to that many of the next best
  // outlines, passing over each that is nearly the same as one already given (one edge found as
  // two lines a pixel apart closes the same outline many times over).
  std::vector<DocumentQuad> outlines(int maxCount, const cv::Mat& hand = cv::Mat(), int moreDistinct = 0);

 private:
  struct Line {
    cv::Point2f normal;  // unit, along the gradient
    float rho = 0;       // normal . p for points p on the line
    cv::Point2f dir;     // unit, normal turned a quarter clockwise
    std::vector<cv::Vec2f> runs;  // stretches [from, to] along dir where the edge is present
  };
  struct Corner {
    int line[2];
    int dir[2];  // +1: the edge runs on from the corner towards growing positions, else -1
    cv::Point2f at;
  };

  void findEdgePoints(const cv::Mat& gradX, const cv::Mat& gradY, const cv::Mat& mag2, float minGradient);
  void findLines();
  void joinTwins();
  void findCorners();
  float position(const Line& line, cv::Point2f p) const { return line.dir.dot(p); }
  double coverage(const Line& line, float from, float to) const;
  double coverageBesideHand(const Line& line, cv::Point2f a, cv::Point2f b, const cv::Mat& hand) const;

  cv::Size size_;
  double minSide_;
  int quickLooks_;
  std::vector<std::vector<cv::Point2f>> byAngle_;  // edge points by degree of gradient angle
  std::vector<Line> lines_;
  std::vector<Corner> corners_;
};

}  // namespace kelvo::image
