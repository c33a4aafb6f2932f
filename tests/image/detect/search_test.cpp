// SPDX-License-Identifier: MIT
// Document search: generated hard scenes, corner order, order of several documents, empty
// stages, region of interest, threads searching at once and bad arguments.
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include "detect_test_util.h"

namespace kelvo::test {
namespace {

using scenes::Backdrop;

constexpr double kPi = 3.14159265358979323846;

// A page of size w x h turned by angleDeg (clockwise on the screen) about centre, corners in the
// page's own order (its top-left first).
scenes::Quad page(cv::Point2f centre, float w, float h, double angleDeg) {
  const double a = angleDeg * kPi / 180;
  const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
  const cv::Point2f local[4] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
  scenes::Quad q;
  for (int i = 0; i < 4; ++i) q[i] = centre + cv::Point2f(local[i].x * c - local[i].y * s, local[i].x * s + local[i].y * c);
  return q;
}

// Light pages with a few dark lines on a dark, slightly noisy desk.
cv::Mat desk(cv::Size size, const std::vector<scenes::Quad>& pages) {
  cv::Mat m(size, CV_8UC3, cv::Scalar(50, 45, 40));
  cv::Mat noise(size, CV_8UC3);
  cv::randu(noise, 0, 8);
  m += noise;
  for (const auto& q : pages) {
    std::vector<cv::Point> poly;
    for (const auto& p : q) poly.emplace_back(cvRound(p.x * 16), cvRound(p.y * 16));
    cv::fillConvexPoly(m, poly, cv::Scalar(235, 238, 240), cv::LINE_AA, 4);
    for (int line = 1; line < 5; ++line) {
      const float t = 0.15f + 0.15f * line;
      const cv::Point2f a = q[0] + (q[3] - q[0]) * t + (q[1] - q[0]) * 0.15f;
      const cv::Point2f b = q[0] + (q[3] - q[0]) * t + (q[1] - q[0]) * 0.75f;
      cv::line(m, a, b, cv::Scalar(40, 40, 40), 3, cv::LINE_AA);
    }
  }
  return m;
}

struct HardScene {
  const char* name;
  Backdrop backdrop;
  bool hand;
  uint32_t seed;
};

class SearchScene : public ::testing::TestWithParam<HardScene> {};

// The outline found must cover the true one (Jaccard index) and start at the same corner.
TEST_P(SearchScene, FindsTheDocumentWithItsCornersInOrder) {
  const HardScene& c = GetParam();
  scenes::SceneSetup setup;
  setup.size = {1296, 972};
  setup.backdrop = c.backdrop;
  setup.hand = c.hand;
  setup.seed = c.seed;
  const auto scene = scenes::renderScene(setup);
  const ImagePtr image = toImage(scene.image);
  DetectedQuad found{};
  ASSERT_NE(iGetImageObjectRegion(image.get(), &found), 0);
  const scenes::Quad& truth = scene.truth[0];
  EXPECT_GE(scenes::quadJaccard(toQuad(found), truth), 0.95);
  const double diagonal = cv::norm(truth[2] - truth[0]);
  for (int i = 0; i < 4; ++i) {
    EXPECT_LT(cv::norm(toQuad(found)[i] - truth[i]), 0.03 * diagonal) << "corner " << i;
  }
  EXPECT_NE(iDetectImageObject(image.get()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    HardCases, SearchScene,
    ::testing::Values(HardScene{"DarkDesk", Backdrop::DarkDesk, false, 11},
                      HardScene{"WoodGrain", Backdrop::WoodGrain, false, 17},
                      HardScene{"WhiteOnWhite", Backdrop::WhitePaper, false, 13},
                      HardScene{"PatternedCloth", Backdrop::PatternedCloth, false, 14},
                      HardScene{"HandOverEdgeOnWood", Backdrop::WoodGrain, true, 15},
                      HardScene{"HandOverEdgeOnWhite", Backdrop::WhitePaper, true, 17},
                      // Found by their straight edges meeting at the corners: a card under
                      // fingers on a white desk, a card on a dotted cloth, a narrow receipt on a
                      // flowered cloth, a photo held on a check cloth, a card held on flowers.
                      HardScene{"CardUnderFingersOnWhite", Backdrop::WhitePaper, true, 219},
                      HardScene{"CardOnDottedCloth", Backdrop::PatternedCloth, false, 111},
                      HardScene{"ReceiptOnFlowers", Backdrop::PatternedCloth, false, 137},
                      HardScene{"PhotoUnderHandOnChecks", Backdrop::PatternedCloth, true, 141},
                      HardScene{"CardUnderHandOnFlowers", Backdrop::PatternedCloth, true, 124}),
    [](const auto& p) { return std::string(p.param.name); });

struct Turn {
  double angle;          // of the page, clockwise on the screen
  int firstCorner;       // the page corner that comes out as corner 0
  double reportedAngle;  // angle of the region information
  bool sidesSwap;        // width and height of the region are the page's height and width
};

class CornerOrder : public ::testing::TestWithParam<Turn> {};

// Corner 0 starts the side that points most nearly to the right, clockwise from there; the
// region's angle is that side's and its size follows.
TEST_P(CornerOrder, StartsAtTheUprightTopLeftCorner) {
  const Turn& t = GetParam();
  const scenes::Quad q = page({640, 480}, 560, 380, t.angle);
  const ImagePtr image = toImage(desk({1280, 960}, {q}));
  DetectedQuad found{};
  ASSERT_NE(iGetImageObjectRegion(image.get(), &found), 0);
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f expected = q[(t.firstCorner + i) % 4];
    EXPECT_LT(cv::norm(toQuad(found)[i] - expected), 3.0) << "corner " << i;
  }
  KelvoRegionInfo info{};
  ASSERT_NE(iGetRegionInfoEx(&found, &info), 0);
  EXPECT_NEAR(info.angle, t.reportedAngle, 0.5);
  EXPECT_NEAR(info.width, t.sidesSwap ? 380 : 560, 4);
  EXPECT_NEAR(info.height, t.sidesSwap ? 560 : 380, 4);
  EXPECT_EQ(info.originX, found.pt[0].x);
  EXPECT_EQ(info.originY, found.pt[0].y);
}

INSTANTIATE_TEST_SUITE_P(Turns, CornerOrder,
                         ::testing::Values(Turn{0, 0, 0, false}, Turn{25, 0, 25, false},
                                           Turn{-30, 0, -30, false}, Turn{70, 3, -20, true},
                                           Turn{-65, 1, 25, true}, Turn{180, 2, 0, false}));

// Rows from top to bottom, left to right within a row, even when a document on the right of a
// row lies a little higher than its neighbour.
TEST(MultiSearch, OrdersDocumentsByRowsThenColumns) {
  const std::vector<scenes::Quad> pages = {
      page({860, 230}, 240, 320, 4),   // row 1, right, highest
      page({180, 250}, 240, 320, -3),  // row 1, left
      page({520, 262}, 240, 320, 0),   // row 1, middle
      page({700, 700}, 300, 200, 5),   // row 2, right
      page({300, 690}, 300, 200, -6),  // row 2, left
  };
  const ImagePtr image = toImage(desk({1100, 900}, pages));
  DetectedQuad found[KELVO_MAX_OBJECTS]{};
  ASSERT_EQ(iGetImageMultiObjectRegion(image.get(), found), 5);
  const int expectedOrder[5] = {1, 2, 0, 4, 3};
  for (int i = 0; i < 5; ++i) {
    EXPECT_GE(scenes::quadJaccard(toQuad(found[i]), pages[expectedOrder[i]]), 0.97) << "entry " << i;
  }
}

// Every document of a generated frame, each outline matched.
TEST(MultiSearch, FindsEachDocumentOfAGeneratedFrame) {
  scenes::SceneSetup setup;
  setup.size = {1296, 972};
  setup.backdrop = Backdrop::WoodGrain;
  setup.documents = 4;
  setup.seed = 23;
  const auto scene = scenes::renderScene(setup);
  const ImagePtr image = toImage(scene.image);
  DetectedQuad found[KELVO_MAX_OBJECTS]{};
  const int n = iGetImageMultiObjectRegion(image.get(), found);
  ASSERT_EQ(n, static_cast<int>(scene.truth.size()));
  for (const auto& t : scene.truth) {
    double best = 0;
    for (int i = 0; i < n; ++i) best = std::max(best, scenes::quadJaccard(toQuad(found[i]), t));
    EXPECT_GE(best, 0.9);
  }
}

// Multi-document frames of the benchmark at full size (its seeds, noise and JPEG quality per
// frame number) where documents were missed: on cloth, an outline cut out of the stage's
// pattern around documents lying apart was taken for a document and hid the documents inside
// it; on wood, cards whose band or picture in a corner the masks left out were found with that
// corner cut off, or not at all, and a card was found without its band (its outer edge broken
// up by the grain).
// On a check cloth, a small document's outline was carried out over a strip of the cloth as if
// that were a card's band, or an outline along the cloth's stripes around a document and a
// strip of the cloth beside it won over the document's own: those frames name the documents
// that must be found (the others on them are still missed); the rest must have every document
// found and nothing more. Cards of a skin colour (beige, pink) lying apart from the picture's
// border were left out of the masks as if they were a hand (white frames 32 and 43, cloth 14).
// On cloth frames 9 and 19 a page's straight-edge outline was crowded out by the cloth's own.
// Documents that no mask set apart from a busy stage and whose straight edges closed no outline
// were not found at all, or only by a part of them (a photo by its print): a photo on a flowered
// cloth (cloth frame 7), a photo and a banded card on wood (wood frame 8), a card on wood
// (wood frame 40). Every document of cloth frames 9, 19, 24 and 49 is found since then as well.
// A photo or a card whose colours turn darker or brighter than the stage along a side lost to
// an outline cut short at a line of its print or at its band (cloth frames 14 and 39, wood
// frame 44). On white, a page that a cast shadow's rim cuts in two was taken for an outline
// around two documents lying side by side (white frame 40). A banded card on a busy stage, its
// light ground broken up by the opening of the paper mask, was found cut or not at all (wood
// frame 12, cloth frame 47). On a plaid, an outline along the stripes around a patch of the
// cloth was taken for a document and hid the card it overlapped (cloth frame 12 of seed set 2).
// A card's band that the soft rim of a cast shadow crosses, lit at one end and shaded at the
// other, was taken for an uneven strip, and the card was found without its band (wood frame 7;
// wood 33 and white 20 of seed set 2, cloth 30 of set 1, white 25 of set 3, wood 42 and cloth 6
// of set 4).
// On wood the skin test marks most of the stage, and a beige or pink card or a photo lying on it
// was part of the stage's skin patch: left out of every mask, it was not found at all (wood
// frames 2 and 34, wood 16 of set 3 and 29 of set 4, cloth 47 of set 3 and 39 of set 1).
// A document lying close below another on a dotted cloth was found with the even strip of the
// cloth's ground between them, up to the other's side, as if that strip were its band (cloth 12
// of set 3). A narrow page's outline running on over the cloth to a photo's edge below it won
// over the page's own, whose corner lay less sure (cloth 29 of set 3). An outline along a plaid's
// stripes around a card and a patch of the cloth, cutting across a corner of the card, won over
// the card's own (cloth 24 of set 2, two cards; cloth 33 of the standard set, document 1).
// A card's band that differs from the cloth in hue only, with about the same brightness and
// colourfulness, has no edge along its outer rim or its ends, and the card was found without it
// (cloth 33 of set 2, 37 of set 3, 2 and 5 of set 4).
// A narrow page whose short side lies just short of a plaid's stripe running along it was found
// carried on over the strip of cloth up to the stripe (cloth 3 and 4 of set 1).
// On a white desk, pages lying close together, or joined by the rim of a cast shadow, make one
// blob that no four-sided outline fits, and the straight edges of the first few outlines did not
// reach them all (white 42 of set 1, document 0 of white 4). On a flowered cloth, white flowers
// touching a page's rim joined it to the stage's spots in every mask (cloth 48).
// Patches of a dotted or flowered cloth, one of them in a shadow, whose sides follow edges only
// in part, were kept as documents beside the real ones (cloth 6; cloth 7 and 34 of set 1).
// On a white desk, pale cards as bright as the desk and differing from it in hue, with faint
// sides, were found with a side moved in onto the ends of their lines of print or the rim of
// their picture, or not at all (white 12 of set 1; 14 and 41 of set 3).
// Two outlines of the same page, nearly the same with a side along the same line, were taken for
// two documents apart, and the page was given twice (white 42 of set 4).
// Cells of a check cloth closed by its crossing stripes, whose sides follow edges nearly all
// along and whose colours are about half those of the cloth around, were kept as documents
// (cloth 33 and 41 of set 4, two of them in 41).
// A card's band of about the cloth's brightness, its rim clear but its ends seen by their
// colour only, or one end lost in cloth of the band's own colour, was left off the card (cloth
// 18 of set 10, 29 of set 11). Pieces of a check cloth holding none of the colours the cloth
// lacks, closed by its stripes, were kept as documents (cloth 0 of set 9, two of them).
// On a cloth, a document's edges found as two lines a pixel apart closed its outline of straight
// edges many times over, and those repeats took every place among the outlines looked at: a
// photo on a flowered cloth was not found at all (cloth 38 of set 1), and a photo and a banded
// card that no mask outlined well were found by outlines running askew out over the cloth (cloth
// 12 of set 16, cloth 32 of set 5).
struct BenchMultiFrame {
  Backdrop backdrop;
  int frame;
  std::vector<size_t> documents = {};
  uint32_t seedSet = 0;  // the benchmark's KELVO_BENCH_SEED
};

class BenchMultiFrameSearch : public ::testing::TestWithParam<BenchMultiFrame> {};

TEST_P(BenchMultiFrameSearch, FindsEveryDocumentAndNoOutlineAroundThem) {
  const auto& c = GetParam();
  const auto scene = scenes::renderScene(scenes::benchSetup(c.backdrop, scenes::BenchKind::Multi, c.frame, c.seedSet));
  const ImagePtr image = toImage(scene.image);
  DetectedQuad found[KELVO_MAX_OBJECTS]{};
  const int n = iGetImageMultiObjectRegion(image.get(), found);
  std::vector<size_t> documents = c.documents;
  if (documents.empty()) {
    ASSERT_EQ(n, static_cast<int>(scene.truth.size()));
    for (size_t t = 0; t < scene.truth.size(); ++t) documents.push_back(t);
  }
  for (size_t t : documents) {
    ASSERT_LT(t, scene.truth.size());
    double best = 0;
    for (int i = 0; i < n; ++i) best = std::max(best, scenes::quadJaccard(toQuad(found[i]), scene.truth[t]));
    EXPECT_GE(best, 0.9) << "document " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, BenchMultiFrameSearch,
                         ::testing::Values(BenchMultiFrame{Backdrop::PatternedCloth, 12},
                                           BenchMultiFrame{Backdrop::WoodGrain, 1},
                                           BenchMultiFrame{Backdrop::WoodGrain, 33},
                                           BenchMultiFrame{Backdrop::WoodGrain, 39},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 24},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 34, {1, 2, 4}},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 4},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 49},
                                           BenchMultiFrame{Backdrop::WhitePaper, 32},
                                           BenchMultiFrame{Backdrop::WhitePaper, 43},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 14},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 9},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 19},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 7},
                                           BenchMultiFrame{Backdrop::WoodGrain, 8},
                                           BenchMultiFrame{Backdrop::WoodGrain, 40},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 39},
                                           BenchMultiFrame{Backdrop::WoodGrain, 44},
                                           BenchMultiFrame{Backdrop::WhitePaper, 40},
                                           BenchMultiFrame{Backdrop::WoodGrain, 12},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 47},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 12, {}, 2},
                                           BenchMultiFrame{Backdrop::WoodGrain, 7},
                                           BenchMultiFrame{Backdrop::WoodGrain, 33, {}, 2},
                                           BenchMultiFrame{Backdrop::WhitePaper, 20, {}, 2},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 30, {}, 1},
                                           BenchMultiFrame{Backdrop::WhitePaper, 25, {}, 3},
                                           BenchMultiFrame{Backdrop::WoodGrain, 42, {}, 4},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 6, {}, 4},
                                           BenchMultiFrame{Backdrop::WoodGrain, 2},
                                           BenchMultiFrame{Backdrop::WoodGrain, 34},
                                           BenchMultiFrame{Backdrop::WoodGrain, 16, {}, 3},
                                           BenchMultiFrame{Backdrop::WoodGrain, 29, {}, 4},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 47, {}, 3},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 39, {}, 1},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 12, {}, 3},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 29, {}, 3},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 24, {}, 2},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 33, {1}},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 33, {}, 2},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 37, {}, 3},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 2, {}, 4},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 5, {}, 4},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 3, {}, 1},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 4, {}, 1},
                                           BenchMultiFrame{Backdrop::WhitePaper, 42, {}, 1},
                                           BenchMultiFrame{Backdrop::WhitePaper, 4, {0}},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 48},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 6},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 7, {}, 1},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 34, {}, 1},
                                           BenchMultiFrame{Backdrop::WhitePaper, 12, {}, 1},
                                           BenchMultiFrame{Backdrop::WhitePaper, 14, {}, 3},
                                           BenchMultiFrame{Backdrop::WhitePaper, 41, {}, 3},
                                           BenchMultiFrame{Backdrop::WhitePaper, 42, {}, 4},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 33, {}, 4},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 41, {}, 4},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 18, {}, 10},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 29, {}, 11},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 0, {}, 9},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 38, {}, 1},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 12, {}, 16},
                                           BenchMultiFrame{Backdrop::PatternedCloth, 32, {}, 5}));

// A page whose barcode runs almost across its width near the bottom edge: the bars cut the
// page into a large part above and a thin strip below, each closed by straight edges. On small
// frames both pass as outlines; they are one page, found whole by both searches.
struct BarcodePage {
  int width, height;
  double angleDeg;
};

class BarcodeNearEdgeSearch : public ::testing::TestWithParam<BarcodePage> {};

TEST_P(BarcodeNearEdgeSearch, IsOnePage) {
  const BarcodePage& p = GetParam();
  const cv::Size size(p.width, p.height);
  const float unit = static_cast<float>(p.width) / 320.0f;  // drawn for 320 x 240, scaled
  const scenes::Quad q = page({size.width * 0.5f, size.height * 0.5f}, 100 * unit, 150 * unit, p.angleDeg);
  cv::Mat m(size, CV_8UC3, cv::Scalar(60, 100, 150));  // brown desk
  for (int y = 0; y < size.height; y += std::max(2, cvRound(6 * unit)))
    cv::line(m, {0, y}, {size.width, y}, cv::Scalar(50, 88, 135), 1);  // grain
  std::vector<cv::Point> poly;
  for (const auto& c : q) poly.emplace_back(cvRound(c.x * 16), cvRound(c.y * 16));
  cv::fillConvexPoly(m, poly, cv::Scalar(240, 242, 244), cv::LINE_AA, 4);
  // A point of the page at (u, v), both 0..1 from its top-left corner.
  auto at = [&](float u, float v) { return q[0] + (q[1] - q[0]) * u + (q[3] - q[0]) * v; };
  for (int line = 0; line < 6; ++line) {
    const float v = 0.12f + 0.08f * line;
    cv::line(m, at(0.08f, v), at(line == 0 ? 0.6f : 0.9f, v), cv::Scalar(40, 40, 40), std::max(1, cvRound(unit)),
             cv::LINE_AA);
  }
  // Bars from 2% to 98% of the width, over 67% .. 84% of the height.
  for (int bar = 0; bar < 48; ++bar) {
    if (bar % 3 == 2) continue;
    const float u0 = 0.02f + 0.96f * bar / 48, u1 = 0.02f + 0.96f * (bar + 0.6f) / 48;
    const std::vector<cv::Point> b = {at(u0, 0.67f), at(u1, 0.67f), at(u1, 0.84f), at(u0, 0.84f)};
    cv::fillConvexPoly(m, b, cv::Scalar(20, 20, 20), cv::LINE_AA);
  }
  cv::line(m, at(0.05f, 0.91f), at(0.4f, 0.91f), cv::Scalar(40, 40, 40), std::max(1, cvRound(unit)), cv::LINE_AA);
  cv::Mat noise(size, CV_8UC3);
  cv::randu(noise, 0, 6);
  m += noise;
  const ImagePtr image = toImage(m);

  DetectedQuad found[KELVO_MAX_OBJECTS]{};
  ASSERT_EQ(iGetImageMultiObjectRegion(image.get(), found), 1);
  EXPECT_GE(scenes::quadJaccard(toQuad(found[0]), q), 0.9);
  DetectedQuad one{};
  ASSERT_NE(iGetImageObjectRegion(image.get(), &one), 0);
  EXPECT_GE(scenes::quadJaccard(toQuad(one), q), 0.9);
}

INSTANTIATE_TEST_SUITE_P(SmallFrames, BarcodeNearEdgeSearch,
                         ::testing::Values(BarcodePage{160, 120, 3}, BarcodePage{320, 240, -3},
                                           BarcodePage{320, 240, 8}, BarcodePage{640, 480, 3}),
                         [](const ::testing::TestParamInfo<BarcodePage>& p) {
                           return std::to_string(p.param.width) + "x" + std::to_string(p.param.height) +
                                  "_turned" + std::to_string(p.index);
                         });

class EmptyStage : public ::testing::TestWithParam<Backdrop> {};

TEST_P(EmptyStage, ReportsNoDocument) {
  scenes::SceneSetup setup;
  setup.size = {1296, 972};
  setup.backdrop = GetParam();
  setup.documents = 0;
  setup.seed = 31;
  const ImagePtr image = toImage(scenes::renderScene(setup).image);
  EXPECT_EQ(iDetectImageObject(image.get()), 0);
  DetectedQuad q{};
  EXPECT_EQ(iGetImageObjectRegion(image.get(), &q), 0);
  DetectedQuad many[KELVO_MAX_OBJECTS];
  EXPECT_EQ(iGetImageMultiObjectRegion(image.get(), many), 0);
}

INSTANTIATE_TEST_SUITE_P(Backdrops, EmptyStage,
                         ::testing::Values(Backdrop::DarkDesk, Backdrop::WoodGrain,
                                           Backdrop::WhitePaper, Backdrop::PatternedCloth));

// The search looks only inside the ROI and answers in ROI pixels.
// Empty check cloths at full size that once passed for documents: a strip between a stripe and
// a cast shadow's rim, patches cut off by the picture's border along stripes, a strip between
// two stripes of a slanting plaid. Frames of the benchmark's empty cloth sets (their seeds,
// noise and JPEG quality per frame number).
struct EmptyFrame {
  int frame;
  uint32_t seedSet = 0;  // the benchmark's KELVO_BENCH_SEED
  bool several = true;   // the multiple search reports no document either
};

class EmptyClothSearch : public ::testing::TestWithParam<EmptyFrame> {};

TEST_P(EmptyClothSearch, ReportsNoDocument) {
  const EmptyFrame& c = GetParam();
  const ImagePtr image = toImage(
      scenes::renderScene(scenes::benchSetup(Backdrop::PatternedCloth, scenes::BenchKind::Empty, c.frame, c.seedSet))
          .image);
  EXPECT_EQ(iDetectImageObject(image.get()), 0);
  DetectedQuad one{};
  EXPECT_EQ(iGetImageObjectRegion(image.get(), &one), 0);
  if (!c.several) return;
  DetectedQuad many[KELVO_MAX_OBJECTS];
  EXPECT_EQ(iGetImageMultiObjectRegion(image.get(), many), 0);
}

// (The multiple search still takes patches of the slanting plaid of set 8's frame 23 for
// documents.)
INSTANTIATE_TEST_SUITE_P(BenchFrames, EmptyClothSearch,
                         ::testing::Values(EmptyFrame{32}, EmptyFrame{36}, EmptyFrame{44}, EmptyFrame{49},
                                           EmptyFrame{23, 8, false}));

// Single documents of the benchmark's scenes at full size (its seeds, hands, noise and JPEG
// quality per frame number) that were once missed or cut short: a cream book page under a hand,
// taken for skin; a receipt on plaid whose sides the cloth's stripes seemed to run on past its
// corners; photos whose sides turn from darker to brighter than the stage along their length;
// receipts whose short side lies mostly under fingers (found only up to the fingertips on
// wood, or with a corner pulled in where a pale hand blends into the paper); a card found
// only up to the inner edge of its coloured band; a receipt on plaid whose shaded side
// lies beyond the print's edge, with the page's corners there faint; and outlines whose rim
// turns from darker to brighter than a busy stage along every side (a photo on wood, a grey
// band on a plaid of light and dark stripes) that lost to a part of themselves or to an
// outline with a side along a stripe; a card on white with a finger over its coloured band,
// found only up to the band's inner edge; and photos printed to their rim on a busy stage
// (dots, wood), whose colours turn lighter and darker than the stage's all along their sides,
// left out of every mask and closed by too few straight stretches (found as a patch of their
// print, or not at all); a card on plaid held by a finger across its coloured band, found only
// up to the band's inner edge; and a photo with a white rim on a slanting plaid, whose stripes
// outvoted its sides among the straight edges (found as a patch of its print); a card on white
// held by fingers side by side across half of its band, and a banded card on a flowered cloth
// whose band's side was looked at before its neighbour moved out to the card's rim (both found
// only up to the band's inner edge); photos printed to their rim on a flowered cloth and on
// wood found only as a patch at one of their corners, closed by two edges of their print; and a
// photo and receipts on white with a hand over one side or corner, whose every outline either
// took the hand or its shadow in or ran along the fingers (found as nothing); a receipt on a
// dark desk with fingers over one end up to its corner, of whose side under them too little
// showed among the straight edges (found cut off along the fingertips); a receipt and a rimmed
// photo on plaid held by a hand, found with a strip of the cloth beside them taken in;
// and a card on a blue flowered cloth whose blue band, of the cloth's colours, was taken for a
// strip of the cloth (found without its band); photos on wood with a beige patch of their print
// at one side, which the skin test takes for skin as it does the wood itself (found without
// that part, or not at all), while a pale hand lying over a card's side on wood stays a hand;
// cards on wood and on a flowered cloth whose band no mask held
// (found without their band); a pale card on a white desk, of the desk's colours and with
// faint sides, dropped as a patch of the stage (found as nothing); and photos on plaid, dots and
// wood, and a card under a pale hand on wood, with one corner's print of skin's or the stage's
// colours (or the hand) left out of every mask (found with that corner cut off along a diagonal);
// and a photo on wood with a beige corner and a large photo on plaid under fingers, whose
// outlines so cut failed their check (found as nothing); and a photo with a white border on
// wood, whose border's rim the grain breaks up (found by its print alone); and a banded card
// on wood held at a corner, cut off along the hand's rim, whose side put back under the fingers
// follows edges a little less well than the cut (found with that corner cut off); and cards on
// dots and on plaid held by fingers across their band, where the band passes into the fingers'
// shade or a cast shadow, and a card on dots whose band runs into a cast shadow as dark as the
// cloth, its ends there seen only as steps of colour (all found without their band).
struct BenchFrame {
  const char* name;
  Backdrop backdrop;
  int frame;
  uint32_t seedSet = 0;  // the benchmark's KELVO_BENCH_SEED
};

class BenchFrameSearch : public ::testing::TestWithParam<BenchFrame> {};

TEST_P(BenchFrameSearch, FindsTheDocument) {
  const BenchFrame& c = GetParam();
  const auto scene = scenes::renderScene(scenes::benchSetup(c.backdrop, scenes::BenchKind::Single, c.frame, c.seedSet));
  const ImagePtr image = toImage(scene.image);
  DetectedQuad found{};
  ASSERT_NE(iGetImageObjectRegion(image.get(), &found), 0);
  EXPECT_GE(scenes::quadJaccard(toQuad(found), scene.truth[0]), 0.93);
}

INSTANTIATE_TEST_SUITE_P(
    OnceMissed, BenchFrameSearch,
    ::testing::Values(BenchFrame{"CreamPageUnderHandOnWood", Backdrop::WoodGrain, 34},
                      BenchFrame{"ReceiptOnPlaid", Backdrop::PatternedCloth, 14},
                      BenchFrame{"PhotoOnWood", Backdrop::WoodGrain, 21},
                      BenchFrame{"PhotoOnDottedCloth", Backdrop::PatternedCloth, 42},
                      BenchFrame{"ReceiptUnderFingersOnWhite", Backdrop::WhitePaper, 28},
                      BenchFrame{"ReceiptUnderFingersOnWood", Backdrop::WoodGrain, 28},
                      BenchFrame{"ReceiptCornerUnderPaleHandOnWood", Backdrop::WoodGrain, 16, 2},
                      BenchFrame{"BandedCardOnWhite", Backdrop::WhitePaper, 14},
                      BenchFrame{"ReceiptWithShadedSideOnPlaid", Backdrop::PatternedCloth, 39},
                      BenchFrame{"PhotoWithChangingRimOnWood", Backdrop::WoodGrain, 15},
                      BenchFrame{"GreyBandedCardOnPlaid", Backdrop::PatternedCloth, 45},
                      BenchFrame{"BandedCardUnderFingerOnWhite", Backdrop::WhitePaper, 25},
                      BenchFrame{"PhotoOnTealDots", Backdrop::PatternedCloth, 33},
                      BenchFrame{"PhotoAtTopEdgeUnderHandOnWood", Backdrop::WoodGrain, 46},
                      BenchFrame{"PhotoOnDarkDots", Backdrop::PatternedCloth, 2, 2},
                      BenchFrame{"PhotoUnderHandOnDots", Backdrop::PatternedCloth, 7, 2},
                      BenchFrame{"BandedCardUnderFingerOnPlaid", Backdrop::PatternedCloth, 43, 3},
                      BenchFrame{"RimmedPhotoOnSlantingPlaid", Backdrop::PatternedCloth, 5, 3},
                      BenchFrame{"CardBandUnderFingersOnWhite", Backdrop::WhitePaper, 43},
                      BenchFrame{"BandedCardOnFlowers", Backdrop::PatternedCloth, 18, 2},
                      BenchFrame{"PhotoCornerOnFlowers", Backdrop::PatternedCloth, 11, 10},
                      BenchFrame{"PhotoCornerOnWood", Backdrop::WoodGrain, 20, 10},
                      BenchFrame{"PhotoUnderFingersOnWhite", Backdrop::WhitePaper, 7, 11},
                      BenchFrame{"ReceiptEndUnderFingersOnWhite", Backdrop::WhitePaper, 43, 13},
                      BenchFrame{"ReceiptCornerUnderHandOnWhite", Backdrop::WhitePaper, 49, 12},
                      BenchFrame{"ReceiptEndUnderFingersOnDarkDesk", Backdrop::DarkDesk, 49, 14},
                      BenchFrame{"ReceiptUnderFingerOnPlaid", Backdrop::PatternedCloth, 46, 14},
                      BenchFrame{"RimmedPhotoUnderHandOnPlaid", Backdrop::PatternedCloth, 28, 15},
                      BenchFrame{"CardWithClothColouredBandOnFlowers", Backdrop::PatternedCloth, 43, 1},
                      BenchFrame{"PhotoWithBeigePrintOnWood", Backdrop::WoodGrain, 49, 14},
                      BenchFrame{"PhotoWithBeigeSideOnWood", Backdrop::WoodGrain, 30, 15},
                      BenchFrame{"CardUnderPaleHandOnWood", Backdrop::WoodGrain, 46, 1},
                      BenchFrame{"BandedCardOnWood", Backdrop::WoodGrain, 32, 15},
                      BenchFrame{"BandedCardOnPurpleFlowers", Backdrop::PatternedCloth, 14, 16},
                      BenchFrame{"PaleCardOnWhite", Backdrop::WhitePaper, 49, 17},
                      BenchFrame{"PhotoWithSkinColouredCornerOnPlaid", Backdrop::PatternedCloth, 30, 14},
                      BenchFrame{"PhotoWithWoodColouredCornerOnWood", Backdrop::WoodGrain, 22, 15},
                      BenchFrame{"CardCornerUnderPaleHandOnWood", Backdrop::WoodGrain, 7, 17},
                      BenchFrame{"PhotoWithCutCornerOnDots", Backdrop::PatternedCloth, 47, 17},
                      BenchFrame{"PhotoWithBeigeCornerOnWood", Backdrop::WoodGrain, 38, 17},
                      BenchFrame{"LargePhotoUnderFingersOnPlaid", Backdrop::PatternedCloth, 43, 15},
                      BenchFrame{"PhotoWithWhiteBorderOnWood", Backdrop::WoodGrain, 2, 2},
                      BenchFrame{"CardCornerUnderHandOnWood", Backdrop::WoodGrain, 49, 6},
                      BenchFrame{"BandUnderFingersInShadowOnDots", Backdrop::PatternedCloth, 25, 2},
                      BenchFrame{"BandUnderFingersOnPlaid", Backdrop::PatternedCloth, 37, 7},
                      BenchFrame{"BandEndInShadowOnDots", Backdrop::PatternedCloth, 16, 8},
                      BenchFrame{"TintedCardOnWhite", Backdrop::WhitePaper, 42, 4},
                      BenchFrame{"TintedCardUnderFingerOnWhite", Backdrop::WhitePaper, 10, 5},
                      BenchFrame{"ShadedBandInClothColourOnFlowers", Backdrop::PatternedCloth, 13, 2},
                      BenchFrame{"NarrowBandOnPlaid", Backdrop::PatternedCloth, 41, 4}),
    [](const auto& p) { return std::string(p.param.name); });

// A plaid's stripes close outlines around most of the picture whose sides follow edges all
// along; the card lying on it (the benchmark's cloth frame 6 of seed set 2) was passed over for
// such a patch of the cloth. The outline found must lie on the card: around its middle and not
// much larger than it.
TEST(Search, PassesOverAPatchOfPlaidClosedByItsStripes) {
  const auto scene =
      scenes::renderScene(scenes::benchSetup(Backdrop::PatternedCloth, scenes::BenchKind::Single, 6, 2));
  const ImagePtr image = toImage(scene.image);
  DetectedQuad found{};
  ASSERT_NE(iGetImageObjectRegion(image.get(), &found), 0);
  const scenes::Quad& truth = scene.truth[0];
  const scenes::Quad quad = toQuad(found);
  const cv::Point2f middle = (truth[0] + truth[1] + truth[2] + truth[3]) * 0.25f;
  EXPECT_GE(cv::pointPolygonTest(std::vector<cv::Point2f>(quad.begin(), quad.end()), middle, false), 0);
  const auto area = [](const scenes::Quad& q) {
    return cv::contourArea(std::vector<cv::Point2f>(q.begin(), q.end()));
  };
  EXPECT_LT(area(quad), 2 * area(truth));
}

// A banded card on white under a hand (the benchmark's white frames 46 and 48 of seed set 13)
// was reported as a near-triangle cut across its print, one side a fraction of the side
// opposite it. No document on the stage is seen like that: an outline reported has each side at
// least a third of the side opposite it.
TEST(Search, ReportsNoNearTriangle) {
  for (const int frame : {46, 48}) {
    const auto scene =
        scenes::renderScene(scenes::benchSetup(Backdrop::WhitePaper, scenes::BenchKind::Single, frame, 13));
    const ImagePtr image = toImage(scene.image);
    DetectedQuad found{};
    if (iGetImageObjectRegion(image.get(), &found) == 0) continue;
    const scenes::Quad q = toQuad(found);
    for (int i = 0; i < 2; ++i) {
      const double side = cv::norm(q[(i + 1) % 4] - q[i]), opposite = cv::norm(q[(i + 3) % 4] - q[(i + 2) % 4]);
      EXPECT_GE(3 * std::min(side, opposite), std::max(side, opposite)) << "frame " << frame << ", side " << i;
    }
  }
}

TEST(Search, WorksInsideTheRegionOfInterest) {
  const scenes::Quad q = page({700, 500}, 400, 300, 12);
  const scenes::Quad decoy = page({150, 150}, 160, 200, 0);
  const ImagePtr image = toImage(desk({1200, 900}, {q, decoy}));
  const KelvoRect roi{400, 250, 1100, 800};
  ASSERT_NE(iSetImageROI(image.get(), &roi), 0);
  DetectedQuad found{};
  ASSERT_NE(iGetImageObjectRegion(image.get(), &found), 0);
  scenes::Quad shifted;
  for (int i = 0; i < 4; ++i) shifted[i] = q[i] - cv::Point2f(400, 250);
  EXPECT_GE(scenes::quadJaccard(toQuad(found), shifted), 0.97);
  DetectedQuad many[KELVO_MAX_OBJECTS]{};
  EXPECT_EQ(iGetImageMultiObjectRegion(image.get(), many), 1);
}

// Each thread keeps its own search buffers: threads searching at once get the outlines a lone
// search gives, and a picture small enough to be searched as it is stays untouched.
TEST(Search, ThreadsSearchingAtOnceGetTheSameOutlines) {
  struct Case {
    Backdrop backdrop;
    cv::Size size;
    int documents;
  };
  const Case cases[] = {{Backdrop::DarkDesk, {1296, 972}, 1},
                        {Backdrop::WoodGrain, {1296, 972}, 3},
                        {Backdrop::PatternedCloth, {1296, 972}, 2},
                        {Backdrop::WhitePaper, {320, 240}, 1}};
  struct Expected {
    ImagePtr image;
    cv::Mat pixels;
    int hit;
    DetectedQuad one;
    int count;
    DetectedQuad all[KELVO_MAX_OBJECTS];
  };
  std::vector<Expected> frames;
  for (size_t i = 0; i < std::size(cases); ++i) {
    scenes::SceneSetup setup;
    setup.size = cases[i].size;
    setup.backdrop = cases[i].backdrop;
    setup.documents = cases[i].documents;
    setup.seed = static_cast<uint32_t>(40 + i);
    Expected e{toImage(scenes::renderScene(setup).image), {}, 0, {}, 0, {}};
    e.pixels = toMat(e.image.get());
    e.hit = iGetImageObjectRegion(e.image.get(), &e.one);
    e.count = iGetImageMultiObjectRegion(e.image.get(), e.all);
    ASSERT_GT(e.count, 0);
    frames.push_back(std::move(e));
  }
  auto same = [](const DetectedQuad& a, const DetectedQuad& b) {
    for (int k = 0; k < 4; ++k)
      if (a.pt[k].x != b.pt[k].x || a.pt[k].y != b.pt[k].y) return false;
    return true;
  };
  constexpr int kThreads = 4, kRounds = 3;
  int wrong[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        for (size_t k = 0; k < frames.size(); ++k) {
          const Expected& e = frames[(k + t) % frames.size()];
          DetectedQuad one{};
          DetectedQuad all[KELVO_MAX_OBJECTS]{};
          if (iGetImageObjectRegion(e.image.get(), &one) != e.hit || (e.hit && !same(one, e.one))) ++wrong[t];
          const int n = iGetImageMultiObjectRegion(e.image.get(), all);
          if (n != e.count) {
            ++wrong[t];
            continue;
          }
          for (int i = 0; i < n; ++i)
            if (!same(all[i], e.all[i])) ++wrong[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  for (const auto& e : frames) EXPECT_EQ(cv::norm(toMat(e.image.get()), e.pixels, cv::NORM_INF), 0.0);
}

TEST(Search, RefusesBadArguments) {
  const ImagePtr image(iCreateImage(64, 48, KELVO_IMAGE_COLOR));
  DetectedQuad q{};
  DetectedQuad many[KELVO_MAX_OBJECTS];
  EXPECT_EQ(iGetImageObjectRegion(nullptr, &q), 0);
  EXPECT_EQ(iGetImageObjectRegion(image.get(), nullptr), 0);
  EXPECT_EQ(iGetImageMultiObjectRegion(nullptr, many), -1);
  EXPECT_EQ(iGetImageMultiObjectRegion(image.get(), nullptr), -1);
  EXPECT_EQ(iDetectImageObject(nullptr), 0);
  // A blank picture holds nothing, in colour or grey, however small.
  EXPECT_EQ(iGetImageObjectRegion(image.get(), &q), 0);
  const ImagePtr tiny(iCreateImage(1, 1, KELVO_IMAGE_GRAY));
  EXPECT_EQ(iGetImageObjectRegion(tiny.get(), &q), 0);
  EXPECT_EQ(iGetImageMultiObjectRegion(tiny.get(), many), 0);
}

}  // namespace
}  // namespace kelvo::test
