// SPDX-License-Identifier: MIT
// Finds the outlines of documents lying on the stage in a camera picture.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

namespace kelvo::image {

// Corners of one document clockwise on the screen, corner 0 starting the document's top edge
// (the edge that points most nearly to the right), in pixels of the searched picture.
using DocumentQuad = std::array<cv::Point2f, 4>;

// Searches a reduced copy of the picture with several cues (brightness, paper whiteness, edge
// regions), keeps four-sided outlines whose sides follow real edges, and refines the corners on
// the full-size picture by fitting lines to the edge points along each side.
class DocumentFinder {
 public:
  // The main document (the largest one whose sides follow edges well), if any. picture is
  // CV_8UC3 BGR or CV_8UC1.
  std::optional<DocumentQuad> findOne(const cv::Mat& picture);

  // Every separate document, at most maxCount, ordered top to bottom in rows and left to right
  // within a row.
  std::vector<DocumentQuad> findAll(const cv::Mat& picture, int maxCount);

 private:
  struct Candidate {
    DocumentQuad quad;  // on the reduced copy
    double area = 0;
    double support = 0;
  };

  void prepare(const cv::Mat& picture);
  void keepSkinFromBorder();
  // For the main document: skin-coloured patches apart from the border enclosed by colours
  // the stage does not show.
  void keepSkinOnDocuments();
  // mainOnly: candidates for the single main document.
  std::vector<Candidate> candidates(bool mainOnly);
  // reopened: the mask holds blobs already opened wider (see collect in the source).
  void collect(const cv::Mat& mask, bool nested, std::vector<Candidate>& out, bool reopened = false);
  // handExcused: a side that fingers lie across is judged by its stretches beside them.
  std::optional<Candidate> checkOutline(const DocumentQuad& rough, double minArea, bool handExcused = false) const;
  // When no outline passed: the document under a hand (see underHand in the source).
  std::optional<Candidate> underHand();
  // near: how close to skin (pixels) a corner of the blob lies under the hand.
  std::vector<DocumentQuad> handFreeOutlines(const std::vector<cv::Point>& blob, int near) const;
  double supportUnderHand(const DocumentQuad& quad) const;
  void collectOpened(const cv::Mat& mask, std::vector<Candidate>& out);
  // The pixels of the reduced copy whose colours the stage's rim hardly shows (worked out once
  // per picture).
  const cv::Mat& foreignColours();
  void collectForeignColours(const cv::Mat& notSkin, std::vector<Candidate>& out);
  static std::optional<DocumentQuad> sidesCarriedOn(const std::vector<cv::Point>& poly,
                                                    double polyArea);
  DocumentQuad acrossBand(const DocumentQuad& quad) const;
  DocumentQuad offStageStrip(const DocumentQuad& quad) const;
  bool edgeAcross(cv::Point2f at, cv::Point2f normal, float minGradient) const;
  int colourStepAt(cv::Point2f at, cv::Point2f normal) const;
  double colourStepShare(cv::Point2f a, cv::Point2f b, double needed, double& meanStep) const;
  const Candidate* widening(const Candidate& inner, const std::vector<Candidate>& all,
                            bool evenBandOnly = false) const;
  static bool endsAtNeighbour(cv::Point2f a, cv::Point2f b, const Candidate& inner, const Candidate& outer,
                              const std::vector<Candidate>& all, float tol);
  double edgeSupport(const DocumentQuad& quad, bool unbroken = false) const;
  bool rimCrossesGaps(const DocumentQuad& outer, const std::vector<const Candidate*>& inner) const;
  struct EdgeCounts {
    int rising = 0, falling = 0, samples = 0;
    int hidden = 0;  // samples without an edge where skin lies on both sides (fingers across)
  };
  // With needed above zero, counting stops once the share of samples with an edge (of the more
  // common polarity with oneSign) can no longer reach needed; the counts then give a share
  // below needed (every sample still to come counted as an edge).
  EdgeCounts edgeCounts(cv::Point2f a, cv::Point2f b, float from, float to, float minGradient,
                        bool countHidden = false, double needed = 0, bool oneSign = false) const;
  double segmentSupport(cv::Point2f a, cv::Point2f b, float from, float to, bool oneSign,
                        float minGradient, double needed = 0) const;
  DocumentQuad extendSides(const DocumentQuad& quad) const;
  // How far an edge of either polarity runs on from `from` along dir (unit), the stretch of
  // behind pixels before `from` on it: its last point before a gap.
  cv::Point2f rimEnd(cv::Point2f from, cv::Point2f dir, float behind, std::vector<cv::Point2f>& points) const;
  std::optional<DocumentQuad> grownCornerPatch(const DocumentQuad& quad) const;
  std::optional<Candidate> cutCornerRestored(const Candidate& cut) const;
  std::optional<Candidate> cutCornerOfFailed() const;
  std::optional<Candidate> borderAround(const Candidate& print) const;
  DocumentQuad moveWeakSides(const DocumentQuad& quad) const;
  double beyondCorners(const DocumentQuad& quad) const;
  bool insideGradients(cv::Point2f p) const;
  // Share of the stretch past one corner of side i along an edge of the side's own polarity.
  std::optional<double> pastCorner(const DocumentQuad& quad, int i, bool atStart) const;
  // step: every step-th pixel of every step-th row only (a quicker look).
  double stageLikeness(const DocumentQuad& quad, int step = 1) const;
  bool isStagePatch(const DocumentQuad& quad, int step = 1) const;
  bool isStageStrip(const DocumentQuad& quad) const;
  bool isClothPiece(const DocumentQuad& quad);
  double strayLikeness(const DocumentQuad& outer, const DocumentQuad& inner) const;
  // The parts strayLikeness compares for one outer outline, made once when many inner outlines
  // are compared with it.
  struct StrayParts {
    cv::Rect box;     // of the ring around the outline, within the picture
    cv::Mat where;    // 1: the ring; 2: inside the outline
    std::array<uint32_t, 64> ring{};  // colour counts of the ring (when made with them)
  };
  StrayParts strayParts(const DocumentQuad& outer, bool ownCounts) const;
  double strayLikeness(const StrayParts& parts, const DocumentQuad& inner) const;
  struct StripSample {
    int luma, chroma;
    float at;  // fraction of the strip's length
  };
  const std::vector<StripSample>& stripSamples(cv::Point2f a, cv::Point2f b, int& samples) const;
  bool isPlainStrip(cv::Point2f a, cv::Point2f b) const;
  bool isBandWithRim(cv::Point2f a, cv::Point2f b, cv::Point2f na, cv::Point2f nb) const;
  bool isShadedBand(cv::Point2f a, cv::Point2f b) const;
  double segmentStrength(cv::Point2f a, cv::Point2f b) const;
  // Edge counts along the side a->b of an outline (between 4% and 96% of its length, at edge_,
  // with the hidden samples). The checks of one outline ask for its sides again and again: the
  // last few sides asked for are remembered.
  EdgeCounts sideCounts(cv::Point2f a, cv::Point2f b) const;
  DocumentQuad toFullSize(const DocumentQuad& reduced, const cv::Mat& picture) const;

  int factor_ = 1;      // full-size pixels per reduced pixel
  bool mainOnly_ = true;     // searching for the main document only
  bool wholeSides_ = false;  // also outlines carried past a blob's cut corner (several documents)
  float edge_ = 4.0f;   // gradient that counts as an edge when scoring an outline's sides
  cv::Mat small_;       // reduced copy, BGR or grey
  cv::Mat luma_;        // blurred grey of the reduced copy
  cv::Mat chroma_;      // blurred colourfulness (max - min channel) of the reduced copy
  cv::Mat skin_;        // skin-coloured pixels of the reduced copy
  cv::Mat gradX_, gradY_;
  cv::Mat gradMag2_;     // squared length of (gradX_, gradY_), computed once per picture
  // Working buffers of the preparation, kept from picture to picture.
  cv::Mat greyBuffer_;        // grey of a colour reduced copy
  std::vector<float> gradientSamples_;  // the squared gradients whose median sets edge_
  cv::Mat foreign_;           // see foreignColours()
  bool foreignKnown_ = false;  // foreign_ holds this picture's
  struct SideCounts {
    bool known = false;
    cv::Point2f a, b;
    EdgeCounts counts;
  };
  mutable std::array<SideCounts, 8> sides_;  // the sides last counted in this search
  // Working buffers of the strip checks (stripSamples, isBandWithRim).
  mutable std::vector<StripSample> stripBuffer_;
  mutable std::vector<int> medianBuffer_;
  mutable cv::Mat whereBuffer_;  // the parts compared by stageLikeness and strayLikeness
  mutable int nextSide_ = 0;
  // The rims of the blobs the main search looked at in this picture.
  std::vector<std::vector<cv::Point>> blobs_;
  // Rough outlines already checked in this search, with what the check gave.
  std::vector<std::pair<DocumentQuad, std::optional<Candidate>>> checked_;
  // For the main document on a smooth stage: the outlines the search dropped as patches of the
  // stage, the last guess when no other outline passed.
  std::vector<Candidate> setAside_;
};

// Puts corners into the order described at DocumentQuad. Expects a convex outline.
DocumentQuad canonicalOrder(const DocumentQuad& quad);

}  // namespace kelvo::image
