// SPDX-License-Identifier: MIT
// Synthetic document-camera frames with known document outlines, for tests and benchmarks.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace kelvo::scenes {

// What the documents lie on, from easy to hard.
enum class Backdrop { DarkDesk, WoodGrain, WhitePaper, PatternedCloth };

inline constexpr std::array<Backdrop, 4> kBackdrops = {Backdrop::DarkDesk, Backdrop::WoodGrain,
                                                       Backdrop::WhitePaper,
                                                       Backdrop::PatternedCloth};

const char* backdropName(Backdrop backdrop);

// Corners of one document clockwise from its top-left corner, in frame pixels.
using Quad = std::array<cv::Point2f, 4>;

struct SceneSetup {
  cv::Size size{2592, 1944};
  Backdrop backdrop = Backdrop::DarkDesk;
  int documents = 1;         // 0 gives an empty stage
  bool hand = false;         // fingers over an edge of the first document
  bool shadows = true;       // a soft cast shadow and the documents' drop shadows
  bool unevenLight = true;   // brightness falling off across the stage
  double noiseSigma = 3.0;   // sensor noise per channel
  int jpegQuality = 85;      // 0 skips the JPEG round trip
  uint32_t seed = 1;
};

struct Scene {
  cv::Mat image;              // CV_8UC3 BGR
  std::vector<Quad> truth;    // outlines of the documents, first one first
  cv::Mat clean;              // the frame before hand, light, noise and JPEG (for sequences)
};

// Renders one frame. The same setup always gives the same frame.
Scene renderScene(const SceneSetup& setup);

// A sequence as a camera sees a page being handled: still frames, a hand entering and leaving,
// a page turning, still frames again. phase[i] tells what happened between frame i-1 and frame
// i: 0 nothing (frame 0 and still frames), 1 the hand moved, 2 the page turned.
struct MotionSequence {
  std::vector<cv::Mat> frames;
  std::vector<int> phase;
};
MotionSequence renderMotionSequence(const SceneSetup& setup, int stillFrames, int moveFrames);

// The frames of the detection benchmark: for each backdrop, sets of single-document (a hand over
// every third), multi-document (2 to 6) and empty-stage scenes, with noise and JPEG quality
// varying from frame to frame. seedSet 0 is the standard set; others are held out from tuning.
enum class BenchKind { Single, Multi, Empty };
SceneSetup benchSetup(Backdrop backdrop, BenchKind kind, int frame, uint32_t seedSet = 0);

// Intersection over union of two convex outlines.
double quadJaccard(const Quad& a, const Quad& b);

}  // namespace kelvo::scenes
