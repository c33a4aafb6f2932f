// SPDX-License-Identifier: MIT
// Document search: candidate outlines from several cues, edge scoring, subpixel corner refinement.
#include "image/detect_document.h"

#include "image/detect_lines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace kelvo::image {
namespace {

// The search runs on a copy whose long side is about this many pixels.
constexpr int kReducedLongSide = 512;
// Smallest document, as a share of the picture's area.
constexpr double kMinAreaShare = 0.01;
// Share of an outline's sides that must follow an edge of the picture.
constexpr double kMinSupport = 0.55;
// Support needed by an outline whose sides carry a blob's sides on past a corner the blob lacks
// (such an outline may also take in the stage beside a document).
constexpr double kMinCarriedSupport = 0.85;
// Least skew (degrees from a right angle, on average) of the angles at the ends of a side that
// cuts a document's corner off: one sharp, one blunt.
constexpr double kCutCornerSkew = 6.0;
// Least growth of an outline whose cut corner is put back: a corner cut off loses a fair part
// of a document, while a side a little askew (under a hand) is no cut.
constexpr double kCutCornerGrowth = 1.05;
// Support needed by such an outline when the cut one failed its check.
constexpr double kFailedCutSupport = 0.65;
// How much less well such an outline may follow edges than the cut one when the cut runs along
// the hand holding the document (the cut then follows the hand's rim, while the side put back
// runs on under the fingers), and the share of the cut's length along which skin must lie just
// outside it for that.
constexpr double kHandCutSlack = 0.03;
constexpr double kHandAlongCut = 0.3;
// Weakest side still accepted (a hand may hide much of one side).
constexpr double kMinSideSupport = 0.25;
// Pictures narrower than this hold no document worth finding.
constexpr int kSmallestPicture = 32;
// Share of a side's samples with an edge of either polarity that makes an unbroken rim.
constexpr double kUnbrokenRim = 0.95;
// Gradient (grey levels per pixel) that counts as an edge on the reduced copy.
constexpr float kEdgeGradient = 4.0f;
// A stage whose typical gradient reaches this is busy (wood, cloth): its pattern's colours set
// few documents apart by brightness or colourfulness alone.
constexpr float kBusyGradient = 3.0f;
// An outline at least this large (share of the picture) whose sides follow edges at least this
// well is a document found: the main search then looks no further.
constexpr double kSureAreaShare = 0.05;
constexpr double kSureSupport = 0.9;
// Among several documents on a busy stage, a colour that the stage along the picture's rim
// shows at less than this share of its pixels (with the colours next to it) sets a document
// apart.
constexpr double kRareStageColour = 0.02;
// Colour-mix overlap with the stage around it above which an outline on a busy stage is a patch
// of the stage itself.
constexpr double kStagePatch = 0.6;
// Colour-mix overlap with the stage around an outline above which what the outline adds to one
// inside it is a strip of the stage.
constexpr double kStageStrip = 0.45;
// Among several documents on a busy stage: edge support below which an outline's sides follow
// edges only in part, and the colour-mix overlap with the stage around above which such an
// outline is a patch of the stage.
constexpr double kPartlyFollowed = 0.7;
constexpr double kPartlyStageLike = 0.3;
// Edge support below which such an outline's sides do not follow edges all along: a check
// cloth's cells, closed by its stripes, break off where other stripes cross them, while a
// document's rim runs on. Such an outline is a patch of the stage when its colour-mix overlap
// with the stage around is above kStageStrip: documents whose sides break off here and there (in
// a shadow, under spots of the stage) matched the stage by 0.4 at most, cells of a check cloth
// by 0.5 to 0.6.
constexpr double kNearlyFollowed = 0.97;
// Difference in one colour channel (of the reduced copy) between the two sides of a line that
// makes a step of colour across it.
constexpr int kColourStep = 16;
// Largest blob (share of the picture) that the multiple search opens wider when no outline fits
// it: larger ones are mostly the stage's own pattern.
constexpr double kUnfitBlobShare = 0.3;
// Among several documents in colour, outlines of straight edges looked at past the best few,
// each unlike those before it.
constexpr int kMoreLineOutlines = 6;
// Difference (grey levels, in one colour channel) from the stage's colour at the same
// brightness that sets a tinted document apart from a smooth stage.
constexpr int kStageTint = 8;

double signedArea(const DocumentQuad& q) {
  double a = 0;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f& p = q[i];
    const cv::Point2f& n = q[(i + 1) % 4];
    a += static_cast<double>(p.x) * n.y - static_cast<double>(n.x) * p.y;
  }
  return a / 2;
}

double cross(cv::Point2f o, cv::Point2f a, cv::Point2f b) {
  return static_cast<double>(a.x - o.x) * (b.y - o.y) - static_cast<double>(a.y - o.y) * (b.x - o.x);
}

// Clockwise on the screen (y down) means a positive shoelace sum.
bool isConvexClockwise(const DocumentQuad& q) {
  for (int i = 0; i < 4; ++i)
    if (cross(q[i], q[(i + 1) % 4], q[(i + 2) % 4]) <= 0) return false;
  return true;
}

// Every interior angle within 90 +- 40 degrees and every side long enough.
bool isPlausible(const DocumentQuad& q, double minSide) {
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f a = q[(i + 3) % 4] - q[i];
    const cv::Point2f b = q[(i + 1) % 4] - q[i];
    const double la = std::hypot(a.x, a.y), lb = std::hypot(b.x, b.y);
    if (lb < minSide) return false;
    const double c = (a.x * b.x + a.y * b.y) / (la * lb);
    if (std::abs(c) > 0.643) return false;  // cos 50 degrees
  }
  return true;
}

// Whether every corner of the outline is within kSquareOn degrees of a right angle, as a
// document's are when seen nearly square on: a blob with a corner cut off (a part of a card
// or a photo of the stage's colours) spans an outline with a side across that corner.
bool isNearlySquare(const DocumentQuad& q) {
  constexpr double kSquareOn = 10.0;
  const double limit = std::sin(kSquareOn * CV_PI / 180.0);
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f u = q[(i + 3) % 4] - q[i], v = q[(i + 1) % 4] - q[i];
    const double lengths = std::hypot(u.x, u.y) * std::hypot(v.x, v.y);
    if (lengths <= 0 || std::abs(u.dot(v)) > limit * lengths) return false;
  }
  return true;
}

// Whether a side of the outline is shorter than a third of the side opposite it: a document on
// the stage is seen nearly square on, and such a near-triangle is cut across it (or across the
// stage) by an edge of a print or a stripe, not its outline.
bool isNearTriangle(const DocumentQuad& q) {
  auto side = [&](int i) {
    const cv::Point2f d = q[(i + 1) % 4] - q[i];
    return std::hypot(d.x, d.y);
  };
  for (int i = 0; i < 2; ++i)
    if (3 * std::min(side(i), side(i + 2)) < std::max(side(i), side(i + 2))) return true;
  return false;
}

// Area shared by two convex outlines. cv::intersectConvexConvex finds no intersection at all
// for two outlines that are nearly the same, with a side of each along the same line (the same
// document reached by two cues, or moved onto the same edges): when it gives none although the
// middle of one lies inside the other, it is asked again with the second shrunk a little
// towards its middle.
double sharedArea(const DocumentQuad& a, const DocumentQuad& b) {
  std::vector<cv::Point2f> pa(a.begin(), a.end()), pb(b.begin(), b.end()), inter;
  const double i = cv::intersectConvexConvex(pa, pb, inter, true);
  if (i > 0) return i;
  const cv::Point2f ca = (a[0] + a[1] + a[2] + a[3]) * 0.25f;
  const cv::Point2f cb = (b[0] + b[1] + b[2] + b[3]) * 0.25f;
  if (cv::pointPolygonTest(pa, cb, false) < 0 && cv::pointPolygonTest(pb, ca, false) < 0)
    return i;
  for (auto& p : pb) p = cb + (p - cb) * 0.999f;
  return cv::intersectConvexConvex(pa, pb, inter, true);
}

double jaccard(const DocumentQuad& a, const DocumentQuad& b) {
  const double i = sharedArea(a, b);
  const double u = std::abs(signedArea(a)) + std::abs(signedArea(b)) - i;
  return u > 0 ? i / u : 0.0;
}

double overlapOfSmaller(const DocumentQuad& a, const DocumentQuad& b) {
  const double i = sharedArea(a, b);
  const double smaller = std::min(std::abs(signedArea(a)), std::abs(signedArea(b)));
  return smaller > 0 ? i / smaller : 1.0;
}

// The four vertices of a small convex polygon that span the largest area.
std::optional<DocumentQuad> largestQuad(const std::vector<cv::Point>& poly) {
  const int n = static_cast<int>(poly.size());
  if (n < 4) return std::nullopt;
  double best = -1;
  DocumentQuad quad{};
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b)
      for (int c = b + 1; c < n; ++c)
        for (int d = c + 1; d < n; ++d) {
          const DocumentQuad q = {cv::Point2f(poly[a]), cv::Point2f(poly[b]), cv::Point2f(poly[c]),
                                  cv::Point2f(poly[d])};
          const double area = std::abs(signedArea(q));
          if (area > best) {
            best = area;
            quad = q;
          }
        }
  if (signedArea(quad) < 0) std::reverse(quad.begin(), quad.end());
  return quad;
}

// The largest four-cornered outline within a blob's convex hull, once the hull is simplified to
// at most 14 vertices (left in poly).
std::optional<DocumentQuad> hullQuad(const std::vector<cv::Point>& hull, std::vector<cv::Point>& poly) {
  double eps = 0.008 * cv::arcLength(hull, true);
  cv::approxPolyDP(hull, poly, eps, true);
  while (poly.size() > 14) {
    eps *= 1.5;
    cv::approxPolyDP(hull, poly, eps, true);
  }
  return largestQuad(poly);
}

// Grey value at a point between pixels; -1 outside the picture.
class GreySampler {
 public:
  explicit GreySampler(const cv::Mat& picture)
      : data_(picture.data), step_(picture.step[0]), grey_(picture.channels() == 1),
        maxX_(picture.cols - 1.001f), maxY_(picture.rows - 1.001f) {}

  // The profile across a side at one sample: for s = -radius..radius, the mean of the greys at
  // base + n * s + t * k for k = -1, 0, 1 (the points inside the picture; -1 when none is).
  void profile(cv::Point2f base, cv::Point2f n, cv::Point2f t, int radius, float* prof) const {
    // The points' coordinates grow or fall steadily with s and k (each sum is rounded the same
    // way), so when the four outermost points lie inside, all do.
    bool allInside = true;
    for (int s : {-radius, radius})
      for (int k : {-1, 1}) {
        const cv::Point2f p = base + n * static_cast<float>(s) + t * static_cast<float>(k);
        allInside = allInside && !(p.x < 0 || p.y < 0 || p.x > maxX_ || p.y > maxY_);
      }
    int s = -radius;
#if CV_SIMD128
    if (allInside) {
      // Four values of s at a time, with the same arithmetic as at().
      const cv::v_float32x4 one = cv::v_setall_f32(1.0f), three = cv::v_setall_f32(3.0f);
      const cv::v_float32x4 bx = cv::v_setall_f32(base.x), by = cv::v_setall_f32(base.y);
      const cv::v_float32x4 nx = cv::v_setall_f32(n.x), ny = cv::v_setall_f32(n.y);
      for (; s + 4 <= radius + 1; s += 4) {
        const cv::v_float32x4 vs(static_cast<float>(s), static_cast<float>(s + 1), static_cast<float>(s + 2),
                                 static_cast<float>(s + 3));
        const cv::v_float32x4 acrossX = bx + nx * vs, acrossY = by + ny * vs;
        cv::v_float32x4 sum = cv::v_setzero_f32();
        for (int k = -1; k <= 1; ++k) {
          const cv::v_float32x4 px = acrossX + cv::v_setall_f32(t.x * static_cast<float>(k));
          const cv::v_float32x4 py = acrossY + cv::v_setall_f32(t.y * static_cast<float>(k));
          const cv::v_int32x4 ix = cv::v_trunc(px), iy = cv::v_trunc(py);
          const cv::v_float32x4 fx = px - cv::v_cvt_f32(ix), fy = py - cv::v_cvt_f32(iy);
          int xs[4], ys[4];
          cv::v_store(xs, ix);
          cv::v_store(ys, iy);
          cv::v_float32x4 a, b, c, d;
          if (grey_) {
            // Each pair of neighbours in a row as one 16-bit value (the left pixel in the low
            // byte: one load where the machine is little-endian), split again in the vector.
            uint16_t top[4], bottom[4];
            for (int l = 0; l < 4; ++l) {
              const uchar* r0 = data_ + step_ * ys[l] + xs[l];
              const uchar* r1 = r0 + step_;
              top[l] = static_cast<uint16_t>(r0[0] | (r0[1] << 8));
              bottom[l] = static_cast<uint16_t>(r1[0] | (r1[1] << 8));
            }
            cv::v_uint32x4 upper, lower;
            cv::v_expand(cv::v_uint16x8(top[0], top[1], top[2], top[3], bottom[0], bottom[1], bottom[2], bottom[3]),
                         upper, lower);
            const cv::v_uint32x4 low = cv::v_setall_u32(0xFF);
            a = cv::v_cvt_f32(cv::v_reinterpret_as_s32(upper & low));
            b = cv::v_cvt_f32(cv::v_reinterpret_as_s32(cv::v_shr<8>(upper)));
            c = cv::v_cvt_f32(cv::v_reinterpret_as_s32(lower & low));
            d = cv::v_cvt_f32(cv::v_reinterpret_as_s32(cv::v_shr<8>(lower)));
          } else {
            float va[4], vb[4], vc[4], vd[4];
            for (int l = 0; l < 4; ++l) {
              const uchar* r0 = data_ + step_ * ys[l];
              const uchar* r1 = r0 + step_;
              va[l] = luma(r0 + 3 * xs[l]);
              vb[l] = luma(r0 + 3 * xs[l] + 3);
              vc[l] = luma(r1 + 3 * xs[l]);
              vd[l] = luma(r1 + 3 * xs[l] + 3);
            }
            a = cv::v_load(va);
            b = cv::v_load(vb);
            c = cv::v_load(vc);
            d = cv::v_load(vd);
          }
          const cv::v_float32x4 gx = one - fx, gy = one - fy;
          const cv::v_float32x4 v = (a * gx + b * fx) * gy + (c * gx + d * fx) * fy;
          sum = sum + v;
        }
        cv::v_store(prof + s + radius, sum / three);
      }
    }
#endif
    for (; s <= radius; ++s) {
      float sum = 0;
      int count = 0;
      for (int k = -1; k <= 1; ++k) {
        const cv::Point2f p = base + n * static_cast<float>(s) + t * static_cast<float>(k);
        const float v = at(p.x, p.y);
        if (v >= 0) {
          sum += v;
          ++count;
        }
      }
      prof[s + radius] = count ? sum / count : -1.0f;
    }
  }

  float at(float x, float y) const {
    if (x < 0 || y < 0 || x > maxX_ || y > maxY_) return -1.0f;
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const float fx = x - x0, fy = y - y0;
    const uchar* r0 = data_ + step_ * y0;
    const uchar* r1 = r0 + step_;
    float a, b, c, d;
    if (grey_) {
      a = r0[x0];
      b = r0[x0 + 1];
      c = r1[x0];
      d = r1[x0 + 1];
    } else {
      a = luma(r0 + 3 * x0);
      b = luma(r0 + 3 * x0 + 3);
      c = luma(r1 + 3 * x0);
      d = luma(r1 + 3 * x0 + 3);
    }
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
  }

 private:
  static float luma(const uchar* p) { return 0.114f * p[0] + 0.587f * p[1] + 0.299f * p[2]; }

  const uchar* data_;
  size_t step_;
  bool grey_;
  float maxX_, maxY_;
};

struct Line {
  cv::Point2f point;
  cv::Point2f dir;  // unit
};

std::optional<cv::Point2f> intersect(const Line& a, const Line& b) {
  const double det = static_cast<double>(a.dir.x) * b.dir.y - static_cast<double>(a.dir.y) * b.dir.x;
  if (std::abs(det) < 1e-6) return std::nullopt;
  const cv::Point2f d = b.point - a.point;
  const double t = (static_cast<double>(d.x) * b.dir.y - static_cast<double>(d.y) * b.dir.x) / det;
  return cv::Point2f(static_cast<float>(a.point.x + t * a.dir.x), static_cast<float>(a.point.y + t * a.dir.y));
}

// Least-squares line through points, dropping the points that lie far from it (fingers, shadows).
std::optional<Line> robustLine(std::vector<cv::Point2f> pts, float minResidual) {
  for (int round = 0; round < 4; ++round) {
    if (pts.size() < 6) return std::nullopt;
    cv::Vec4f l;
    cv::fitLine(pts, l, cv::DIST_L2, 0, 0.01, 0.01);
    const Line line{{l[2], l[3]}, {l[0], l[1]}};
    std::vector<float> res(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
      const cv::Point2f d = pts[i] - line.point;
      res[i] = std::abs(d.x * line.dir.y - d.y * line.dir.x);
    }
    std::vector<float> sorted = res;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const float limit = std::max(minResidual, 3.0f * 1.4826f * sorted[sorted.size() / 2]);
    std::vector<cv::Point2f> kept;
    for (size_t i = 0; i < pts.size(); ++i)
      if (res[i] <= limit) kept.push_back(pts[i]);
    if (kept.size() == pts.size() || round == 3) return line;
    pts.swap(kept);
  }
  return std::nullopt;
}

// Finds the document's edge along side a->b by looking across it (within +-radius pixels) for
// the strongest step with the side's polarity, and fits a line to the steps found.
std::optional<Line> fitSide(const GreySampler& grey, cv::Point2f a, cv::Point2f b, int radius,
                            float minStep) {
  const cv::Point2f ab = b - a;
  const float len = std::hypot(ab.x, ab.y);
  if (len < 4) return std::nullopt;
  const cv::Point2f t = ab * (1.0f / len);
  const cv::Point2f n(t.y, -t.x);  // outward for clockwise corners
  const int samples = std::clamp(static_cast<int>(len / 3), 8, 64);
  const int width = 2 * radius + 1;
  std::vector<float> profiles(static_cast<size_t>(samples) * width);
  std::vector<cv::Point2f> bases(samples);
  double polarity = 0;
  for (int i = 0; i < samples; ++i) {
    const float pos = (0.1f + 0.8f * (i + 0.5f) / samples) * len;
    const cv::Point2f base = a + t * pos;
    bases[i] = base;
    float* prof = &profiles[static_cast<size_t>(i) * width];
    grey.profile(base, n, t, radius, prof);
    for (int s = 1; s <= radius; ++s) {
      if (prof[radius - s] >= 0 && prof[radius + s] >= 0) polarity += prof[radius - s] - prof[radius + s];
    }
  }
  const float sign = polarity >= 0 ? 1.0f : -1.0f;
  std::vector<cv::Point2f> pts;
  pts.reserve(samples);
  std::vector<float> e(width);
  for (int i = 0; i < samples; ++i) {
    const float* prof = &profiles[static_cast<size_t>(i) * width];
    float best = minStep;
    int at = -1;
    std::fill(e.begin(), e.end(), 0.0f);
    for (int s = 1; s < width - 1; ++s) {
      if (prof[s - 1] < 0 || prof[s + 1] < 0) continue;
      e[s] = sign * (prof[s - 1] - prof[s + 1]);
      if (e[s] > best) {
        best = e[s];
        at = s;
      }
    }
    if (at < 0) continue;
    float offset = 0;
    if (at > 1 && at < width - 2) {
      const float l = e[at - 1], c = e[at], r = e[at + 1];
      const float den = l - 2 * c + r;
      if (den < 0) offset = std::clamp(0.5f * (l - r) / den, -0.5f, 0.5f);
    }
    pts.push_back(bases[i] + n * (static_cast<float>(at - radius) + offset));
  }
  if (static_cast<int>(pts.size()) < samples / 3) return std::nullopt;
  return robustLine(std::move(pts), 1.0f);
}

// Moves each side of the outline onto the edge found near it; sides without a clear edge stay.
DocumentQuad refineQuad(const GreySampler& grey, const DocumentQuad& q, int radius, float minStep) {
  std::array<Line, 4> lines;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f a = q[i], b = q[(i + 1) % 4];
    const cv::Point2f d = b - a;
    const float len = std::max(1e-3f, std::hypot(d.x, d.y));
    lines[i] = Line{a, d * (1.0f / len)};
    if (auto fitted = fitSide(grey, a, b, radius, minStep)) {
      // Keep the side's direction of travel.
      if (fitted->dir.dot(lines[i].dir) < 0) fitted->dir = -fitted->dir;
      lines[i] = *fitted;
    }
  }
  DocumentQuad out;
  for (int i = 0; i < 4; ++i) {
    const auto p = intersect(lines[(i + 3) % 4], lines[i]);
    if (!p) return q;
    const cv::Point2f moved = *p - q[i];
    if (std::hypot(moved.x, moved.y) > 4.0f * radius) return q;
    out[i] = *p;
  }
  return isConvexClockwise(out) ? out : q;
}

// Fits a smooth surface a + bx + cy + dx^2 + ey^2 + fxy to the picture's outer ring (where the
// stage shows), leaving out ring pixels that do not fit (a hand, a document at the border).
cv::Mat stageSurface(const cv::Mat& channel) {
  const int w = channel.cols, h = channel.rows;
  const int ring = std::max(2, std::min(w, h) / 40);
  std::vector<cv::Point> pts;
  for (int y = 0; y < h; y += 3)
    for (int x = 0; x < w; x += 3)
      if (x < ring || y < ring || x >= w - ring || y >= h - ring) pts.emplace_back(x, y);
  const double sx = 2.0 / w, sy = 2.0 / h;
  auto terms = [&](double x, double y, double* t) {
    const double u = x * sx - 1, v = y * sy - 1;
    t[0] = 1;
    t[1] = u;
    t[2] = v;
    t[3] = u * u;
    t[4] = v * v;
    t[5] = u * v;
  };
  std::vector<bool> use(pts.size(), true);
  // Each point's terms and, last, its value.
  std::vector<std::array<double, 7>> tv(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) {
    terms(pts[i].x, pts[i].y, tv[i].data());
    tv[i][6] = channel.ptr<uchar>(pts[i].y)[pts[i].x];
  }
  // The sums t[r] * t[c] (c >= r; c = 6 is the value), nine at a time so that they stay in
  // registers; each is added up point by point in the points' order.
  constexpr int kSums = 27, kGroup = 9;
  std::array<int, kSums> first{}, second{};
  for (int r = 0, k = 0; r < 6; ++r)
    for (int c = r; c <= 6; ++c, ++k) {
      first[k] = r;
      second[k] = c;
    }
  cv::Mat coef = cv::Mat::zeros(6, 1, CV_64F);
  for (int round = 0; round < 3; ++round) {
    double sa[6][6] = {}, sb[6] = {};
    for (int g = 0; g < kSums; g += kGroup) {
      double acc[kGroup] = {};
      for (size_t i = 0; i < pts.size(); ++i) {
        if (!use[i]) continue;
        const double* t = tv[i].data();
#pragma GCC unroll 9
        for (int j = 0; j < kGroup; ++j) acc[j] += t[first[g + j]] * t[second[g + j]];
      }
      for (int j = 0; j < kGroup; ++j) {
        const int r = first[g + j], c = second[g + j];
        (c == 6 ? sb[r] : sa[r][c]) = acc[j];
      }
    }
    // The sums are symmetric: t[r] * t[c] is t[c] * t[r], added in the same order.
    for (int r = 1; r < 6; ++r)
      for (int c = 0; c < r; ++c) sa[r][c] = sa[c][r];
    const cv::Mat a(6, 6, CV_64F, sa), b(6, 1, CV_64F, sb);
    if (!cv::solve(a, b, coef, cv::DECOMP_SVD)) break;
    std::vector<double> res(pts.size());
    std::vector<double> used;
    const double* cf = coef.ptr<double>();
    for (size_t i = 0; i < pts.size(); ++i) {
      const double* t = tv[i].data();
      double f = 0;
      for (int r = 0; r < 6; ++r) f += t[r] * cf[r];
      res[i] = std::abs(t[6] - f);
      if (use[i]) used.push_back(res[i]);
    }
    if (used.empty()) break;
    std::nth_element(used.begin(), used.begin() + used.size() / 2, used.end());
    const double limit = std::max(4.0, 3.0 * 1.4826 * used[used.size() / 2]);
    for (size_t i = 0; i < pts.size(); ++i) use[i] = res[i] <= limit;
  }
  cv::Mat surface(h, w, CV_8U);
  const double* c = coef.ptr<double>();
  std::vector<float> u(w), uu(w);
  for (int x = 0; x < w; ++x) {
    u[x] = static_cast<float>(x * sx - 1);
    uu[x] = u[x] * u[x];
  }
  for (int y = 0; y < h; ++y) {
    const double v = y * sy - 1;
    const float base = static_cast<float>(c[0] + c[2] * v + c[4] * v * v);
    const float slope = static_cast<float>(c[1] + c[5] * v);
    const float curve = static_cast<float>(c[3]);
    uchar* out = surface.ptr<uchar>(y);
    int x = 0;
#if CV_SIMD128
    // Rounded to the nearest (ties to even) and clamped to 0..255 as cv::saturate_cast does.
    const cv::v_float32x4 vb = cv::v_setall_f32(base), vs = cv::v_setall_f32(slope), vc = cv::v_setall_f32(curve);
    for (; x + 16 <= w; x += 16) {
      cv::v_int32x4 q[4];
      for (int k = 0; k < 4; ++k)
        q[k] = cv::v_round(vb + vs * cv::v_load(&u[x + 4 * k]) + vc * cv::v_load(&uu[x + 4 * k]));
      cv::v_store(out + x, cv::v_pack_u(cv::v_pack(q[0], q[1]), cv::v_pack(q[2], q[3])));
    }
#endif
    for (; x < w; ++x) out[x] = cv::saturate_cast<uchar>(base + slope * u[x] + curve * uu[x]);
  }
  return surface;
}

// For each column of three rows: the sum weighted 1 2 1 and the difference (below minus above).
void columnSums(const uchar* __restrict above, const uchar* __restrict row, const uchar* __restrict below,
                int16_t* __restrict sum, int16_t* __restrict diff, int w) {
  for (int x = 0; x < w; ++x) {
    sum[x] = static_cast<int16_t>(above[x] + 2 * row[x] + below[x]);
    diff[x] = static_cast<int16_t>(below[x] - above[x]);
  }
}

// Sobel derivatives (3 x 3, scaled by an eighth, borders reflected as cv::BORDER_REFLECT_101)
// of brightness and of colourfulness in one pass, keeping at each pixel the pair with the larger
// squared length (brightness on a tie); mag2 receives that squared length. The sums are small
// whole numbers, so the eighths are exact and the values are those of cv::Sobel.
void strongerGradient(const cv::Mat& luma, const cv::Mat& chroma, cv::Mat& gradX, cv::Mat& gradY,
                      cv::Mat& mag2) {
  const int w = luma.cols, h = luma.rows;
  gradX.create(h, w, CV_32F);
  gradY.create(h, w, CV_32F);
  mag2.create(h, w, CV_32F);
  // Per column, for the row's three rows: the sum weighted 1 2 1 and the difference (below minus
  // above), of brightness and of colourfulness; one column to spare on each side.
  const int stride = w + 2;
  std::vector<int16_t> columns(4 * static_cast<size_t>(stride));
  int16_t* ls = columns.data() + 1;
  int16_t* ld = ls + stride;
  int16_t* cs = ld + stride;
  int16_t* cd = cs + stride;
  const int left = cv::borderInterpolate(-1, w, cv::BORDER_REFLECT_101);
  const int right = cv::borderInterpolate(w, w, cv::BORDER_REFLECT_101);
  for (int y = 0; y < h; ++y) {
    const int above = cv::borderInterpolate(y - 1, h, cv::BORDER_REFLECT_101);
    const int below = cv::borderInterpolate(y + 1, h, cv::BORDER_REFLECT_101);
    const uchar* l0 = luma.ptr<uchar>(above);
    const uchar* l1 = luma.ptr<uchar>(y);
    const uchar* l2 = luma.ptr<uchar>(below);
    const uchar* c0 = chroma.ptr<uchar>(above);
    const uchar* c1 = chroma.ptr<uchar>(y);
    const uchar* c2 = chroma.ptr<uchar>(below);
    columnSums(l0, l1, l2, ls, ld, w);
    columnSums(c0, c1, c2, cs, cd, w);
    for (int16_t* r : {ls, ld, cs, cd}) {
      r[-1] = r[left];
      r[w] = r[right];
    }
    float* gx = gradX.ptr<float>(y);
    float* gy = gradY.ptr<float>(y);
    float* m = mag2.ptr<float>(y);
    for (int x = 0; x < w; ++x) {
      const float lx = static_cast<float>(ls[x + 1] - ls[x - 1]) * 0.125f;
      const float ly = static_cast<float>(ld[x - 1] + 2 * ld[x] + ld[x + 1]) * 0.125f;
      const float cx = static_cast<float>(cs[x + 1] - cs[x - 1]) * 0.125f;
      const float cy = static_cast<float>(cd[x - 1] + 2 * cd[x] + cd[x + 1]) * 0.125f;
      const float colour2 = cx * cx + cy * cy, luma2 = lx * lx + ly * ly;
      const bool colour = colour2 > luma2;
      gx[x] = colour ? cx : lx;
      gy[x] = colour ? cy : ly;
      m[x] = colour ? colour2 : luma2;
    }
  }
}

// Shrinks by an integer factor, each output pixel the mean of the 2 x 2 pixels at the middle of
// its factor x factor block: a quarter of the rows is read, and noise is halved.
void reduce(const cv::Mat& src, int factor, cv::Mat& dst) {
  const int w = src.cols / factor, h = src.rows / factor, ch = src.channels();
  dst.create(h, w, src.type());
  const int o = factor / 2 - 1 < 0 ? 0 : factor / 2 - 1;
  const int o2 = std::min(o + 1, factor - 1);
  std::vector<uint16_t> sums(ch == 3 ? static_cast<size_t>(w) * factor * 3 : 0);
  for (int y = 0; y < h; ++y) {
    const uchar* r0 = src.ptr<uchar>(y * factor + o);
    const uchar* r1 = src.ptr<uchar>(y * factor + o2);
    uchar* out = dst.ptr<uchar>(y);
    if (ch == 3) {
      // The two rows are added all along first (many bytes at a time), then each output pixel
      // takes two of the sums.
      // The rows of the next output row are fetched meanwhile: the picture is read from memory
      // at several places at once.
      const int n = w * factor * 3;
      const bool ahead = y + 1 < h;
      const uchar* n0 = ahead ? src.ptr<uchar>((y + 1) * factor + o) : r0;
      const uchar* n1 = ahead ? src.ptr<uchar>((y + 1) * factor + o2) : r1;
      for (int start = 0; start < n; start += 64) {
        __builtin_prefetch(n0 + start);
        __builtin_prefetch(n1 + start);
        const int end = std::min(n, start + 64);
        for (int i = start; i < end; ++i) sums[i] = static_cast<uint16_t>(r0[i] + r1[i]);
      }
      const uint16_t* p = sums.data() + o * 3;
      const int next = (o2 - o) * 3, stride = factor * 3;
      for (int x = 0; x < w; ++x, p += stride, out += 3) {
        out[0] = static_cast<uchar>((p[0] + p[next] + 2) >> 2);
        out[1] = static_cast<uchar>((p[1] + p[next + 1] + 2) >> 2);
        out[2] = static_cast<uchar>((p[2] + p[next + 2] + 2) >> 2);
      }
      continue;
    }
    for (int x = 0; x < w; ++x) {
      const int a = (x * factor + o) * ch, b = (x * factor + o2) * ch;
      for (int c = 0; c < ch; ++c)
        out[x * ch + c] = static_cast<uchar>((r0[a + c] + r0[b + c] + r1[a + c] + r1[b + c] + 2) >> 2);
    }
  }
}

// Opening of a 0/255 mask by a structuring element whose rows are each one unbroken run of
// set pixels centred on the anchor's column (an ellipse), with pixels outside the picture
// ignored as cv::morphologyEx does. The mask is held as packed bits, 64 pixels to a word. Each
// row is filtered with segments of every half-width (each from the one a pixel shorter, a word
// at a time), and the results are combined row-shifted, one pass per row of the element,
// instead of visiting every pixel of the element for every pixel of the mask.
class BinaryOpening {
 public:
  explicit BinaryOpening(const cv::Mat& element) : element_(element), anchorY_(element.rows / 2) {
    const int anchorX = element.cols / 2;
    for (int r = 0; r < element.rows; ++r) {
      const uchar* k = element.ptr<uchar>(r);
      int first = -1, last = -1, count = 0;
      for (int c = 0; c < element.cols; ++c)
        if (k[c]) {
          if (first < 0) first = c;
          last = c;
          ++count;
        }
      if (first < 0) continue;  // a row without pixels
      if (anchorX - first != last - anchorX || count != last - first + 1) symmetric_ = false;
      rows_.push_back(Row{r - anchorY_, anchorX - first});
      maxHalf_ = std::max(maxHalf_, anchorX - first);
    }
  }

  void apply(const cv::Mat& src, cv::Mat& dst) const {
    if (!symmetric_ || src.type() != CV_8U) {
      cv::morphologyEx(src, dst, cv::MORPH_OPEN, element_);
      return;
    }
    if (src.empty()) {
      dst.create(src.size(), CV_8U);
      return;
    }
    Bits bits(src.rows, src.cols), eroded(src.rows, src.cols), opened(src.rows, src.cols);
    pack(src, bits);
    pass(bits, eroded, true);
    pass(eroded, opened, false);
    unpack(opened, dst);
  }

 private:
  struct Row {
    int dy = 0, half = 0;
  };
  // Pixel x of a row is bit x % 64 of the row's word x / 64; bits past the row's end are kept
  // at the value that pixels outside the picture take (set while eroding, clear while dilating).
  struct Bits {
    Bits(int h, int w) : rows(h), cols(w), words((w + 63) / 64), data(static_cast<size_t>(h) * words) {}
    uint64_t* row(int y) { return data.data() + static_cast<size_t>(y) * words; }
    const uint64_t* row(int y) const { return data.data() + static_cast<size_t>(y) * words; }
    int rows, cols, words;
    std::vector<uint64_t> data;
  };

  static void pack(const cv::Mat& src, Bits& out) {
    const int w = src.cols;
    for (int y = 0; y < src.rows; ++y) {
      const uchar* in = src.ptr<uchar>(y);
      uint64_t* o = out.row(y);
      for (int wi = 0; wi < out.words; ++wi) {
        const int x0 = wi * 64, n = std::min(64, w - x0);
        uint64_t word = 0;
        int x = 0;
        for (; x + 8 <= n; x += 8) {
          uint64_t eight;
          std::memcpy(&eight, in + x0 + x, 8);
          // One bit per byte, each byte's own bit moved to its place (no carries).
          eight = (eight | (eight >> 1) | (eight >> 2) | (eight >> 3) | (eight >> 4) | (eight >> 5) |
                   (eight >> 6) | (eight >> 7)) &
                  0x0101010101010101ULL;
          word |= ((eight * 0x0102040810204080ULL) >> 56) << x;
        }
        for (; x < n; ++x) word |= static_cast<uint64_t>(in[x0 + x] != 0) << x;
        o[wi] = word;
      }
    }
  }

  static void unpack(const Bits& in, cv::Mat& dst) {
    static const std::array<uint64_t, 256> spread = [] {
      std::array<uint64_t, 256> t{};
      for (int v = 0; v < 256; ++v)
        for (int b = 0; b < 8; ++b)
          if (v & (1 << b)) t[v] |= 0xFFULL << (8 * b);
      return t;
    }();
    dst.create(in.rows, in.cols, CV_8U);
    const int w = in.cols;
    for (int y = 0; y < in.rows; ++y) {
      const uint64_t* r = in.row(y);
      uchar* out = dst.ptr<uchar>(y);
      int x = 0;
      for (; x + 8 <= w; x += 8) {
        const uint64_t eight = spread[(r[x >> 6] >> (x & 63)) & 0xFF];
        std::memcpy(out + x, &eight, 8);
      }
      for (; x < w; ++x) out[x] = ((r[x >> 6] >> (x & 63)) & 1) ? 255 : 0;
    }
  }

  // erode: a pixel stays set when every segment around it is set; dilate: a pixel is set when
  // any segment around it holds a set pixel. Pixels outside the picture add nothing.
  void pass(const Bits& src, Bits& dst, bool erode) const {
    const int h = src.rows, words = src.words;
    const int tail = src.cols - (words - 1) * 64;  // pixels in a row's last word
    const uint64_t pad = tail == 64 ? 0 : ~0ULL << tail;  // bits past the row's end
    const uint64_t outside = erode ? ~0ULL : 0ULL;
    std::vector<Bits> level;
    level.reserve(maxHalf_ + 1);
    level.emplace_back(src);
    for (int y = 0; y < h; ++y) {
      uint64_t& last = level[0].row(y)[words - 1];
      last = erode ? last | pad : last & ~pad;
    }
    for (int k = 1; k <= maxHalf_; ++k) {
      level.emplace_back(h, src.cols);
      const Bits& prev = level[k - 1];
      Bits& next = level[k];
      for (int y = 0; y < h; ++y) {
        const uint64_t* in = prev.row(y);
        uint64_t* out = next.row(y);
        for (int wi = 0; wi < words; ++wi) {
          const uint64_t before = wi > 0 ? in[wi - 1] : outside;
          const uint64_t after = wi + 1 < words ? in[wi + 1] : outside;
          const uint64_t left = (in[wi] << 1) | (before >> 63);   // pixel x - 1 at bit x
          const uint64_t right = (in[wi] >> 1) | (after << 63);   // pixel x + 1 at bit x
          // Half-width k around x is half-width k - 1 around x - 1, x and x + 1.
          out[wi] = erode ? left & in[wi] & right : left | in[wi] | right;
        }
        out[words - 1] = erode ? out[words - 1] | pad : out[words - 1] & ~pad;
      }
    }
    std::fill(dst.data.begin(), dst.data.end(), outside);
    for (const Row& row : rows_) {
      const Bits& seg = level[row.half];
      for (int y = std::max(0, -row.dy); y < std::min(h, h - row.dy); ++y) {
        const uint64_t* in = seg.row(y + row.dy);
        uint64_t* out = dst.row(y);
        if (erode) {
          for (int wi = 0; wi < words; ++wi) out[wi] &= in[wi];
        } else {
          for (int wi = 0; wi < words; ++wi) out[wi] |= in[wi];
        }
      }
    }
    // The result's bits past the row's end are clear, as the next pass (a dilation) or the
    // unpacking expects.
    for (int y = 0; y < h; ++y) dst.row(y)[words - 1] &= ~pad;
  }

  cv::Mat element_;
  int anchorY_;
  bool symmetric_ = true;
  int maxHalf_ = 0;
  std::vector<Row> rows_;
};

// The two sides that meet side i of an outline at its corners: unit directions from their far
// corners towards side i (a step along them carries the side outward) and their lengths.
struct SideNeighbours {
  cv::Point2f up, un;  // the side ending at side i's first corner, and at its second
  float lenPrev = 0, lenNext = 0;
};

SideNeighbours sideNeighbours(const DocumentQuad& q, int i) {
  const cv::Point2f prevDir = q[i] - q[(i + 3) % 4];
  const cv::Point2f nextDir = q[(i + 1) % 4] - q[(i + 2) % 4];
  SideNeighbours n;
  n.lenPrev = std::hypot(prevDir.x, prevDir.y);
  n.lenNext = std::hypot(nextDir.x, nextDir.y);
  if (n.lenPrev > 0) n.up = prevDir * (1.0f / n.lenPrev);
  if (n.lenNext > 0) n.un = nextDir * (1.0f / n.lenNext);
  return n;
}

// The outline with each side moved out (d > 0) or in by d pixels, as whole pixels.
std::vector<cv::Point> offsetOutline(const DocumentQuad& q, float d) {
  std::array<Line, 4> sides;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f s = q[(i + 1) % 4] - q[i];
    const cv::Point2f t = s * (1.0f / std::max(1e-3f, std::hypot(s.x, s.y)));
    sides[i] = Line{q[i] + cv::Point2f(t.y, -t.x) * d, t};
  }
  std::vector<cv::Point> poly;
  for (int i = 0; i < 4; ++i) {
    const auto p = intersect(sides[(i + 3) % 4], sides[i]);
    poly.emplace_back(p ? cv::Point(cvRound(p->x), cvRound(p->y)) : cv::Point(cvRound(q[i].x), cvRound(q[i].y)));
  }
  return poly;
}

// Pixel counts of a BGR picture by part and coarse colour (4 levels per channel): entry
// part * 64 + colour, where marking the pixels of one part with 1 and of the other with 2 (and
// the rest with 0); with step above 1, every step-th pixel of every step-th row only. With
// only, the counts of that part alone are sure to be whole (the others' may be short).
using ColourCounts = std::array<uint32_t, 3 * 64>;

int coarseColour(const uchar* p) { return (p[0] >> 6) * 16 + (p[1] >> 6) * 4 + (p[2] >> 6); }

ColourCounts colourCounts(const cv::Mat& bgr, const cv::Mat& where, int step = 1, int only = 0) {
  ColourCounts counts{};
  for (int y = 0; y < bgr.rows; y += step) {
    const uchar* px = bgr.ptr<uchar>(y);
    const uchar* w = where.ptr<uchar>(y);
    int x = 0;
#if CV_SIMD128
    if (step == 1) {
      // Sixteen pixels at a time; most of the pixels of an outline's box belong to neither part
      // and are passed over sixteen at a time. The colour's 2-bit levels are cut out of each
      // byte in place and moved down on sixteen bits (the bits that cross into the byte below
      // are clear).
      const cv::v_uint8x16 top = cv::v_setall_u8(0xC0), none = cv::v_setzero_u8(),
                           wanted = cv::v_setall_u8(static_cast<uchar>(only));
      for (; x + 16 <= bgr.cols; x += 16) {
        const cv::v_uint8x16 part = cv::v_load(w + x);
        if (!cv::v_check_any(only ? part == wanted : part != none)) continue;
        cv::v_uint8x16 b, g, r;
        cv::v_load_deinterleave(px + 3 * x, b, g, r);
        auto u16 = [](const cv::v_uint8x16& v) { return cv::v_reinterpret_as_u16(v); };
        const cv::v_uint8x16 entry = cv::v_reinterpret_as_u8(cv::v_shl<6>(u16(part)) | cv::v_shr<2>(u16(b & top)) |
                                                             cv::v_shr<4>(u16(g & top)) | cv::v_shr<6>(u16(r & top)));
        uchar at[16];
        cv::v_store(at, entry);
        for (int k = 0; k < 16; ++k) ++counts[at[k]];
      }
    }
#endif
    for (; x < bgr.cols; x += step) ++counts[w[x] * 64 + coarseColour(px + 3 * x)];
  }
  return counts;
}

// How alike two colour mixes are (1: the same mix), from their counts by coarse colour; 0 when
// either has under 16 pixels.
double mixOverlap(const uint32_t* h1, const uint32_t* h2) {
  uint32_t c1 = 0, c2 = 0;
  for (int b = 0; b < 64; ++b) {
    c1 += h1[b];
    c2 += h2[b];
  }
  const double n1 = c1, n2 = c2;
  if (n1 < 16 || n2 < 16) return 0.0;
  double common = 0;
  for (int b = 0; b < 64; ++b) common += std::min(h2[b] / n2, h1[b] / n1);
  return common;
}

// How alike the colour mixes of two parts of a BGR picture are (1: the same mix): where marks
// the pixels of one part with 1 and of the other with 2 (see colourCounts).
double colourMixOverlap(const cv::Mat& bgr, const cv::Mat& where, int step = 1) {
  const ColourCounts counts = colourCounts(bgr, where, step);
  return mixOverlap(counts.data() + 64, counts.data() + 128);
}

// A zeroed mask of the given size, a view of buffer (which grows when too small): the masks of
// the colour-mix checks, asked for many times per picture, reuse one allocation.
cv::Mat zeroedMask(cv::Mat& buffer, cv::Size size) {
  if (buffer.rows < size.height || buffer.cols < size.width)
    buffer.create(std::max(buffer.rows, size.height), std::max(buffer.cols, size.width), CV_8U);
  cv::Mat mask = buffer(cv::Rect(0, 0, size.width, size.height));
  mask.setTo(0);
  return mask;
}

// Colours of a BGR picture in steps of 16 per channel: an index into a table of 16^3 entries.
constexpr int kColourLevels = 16;
constexpr int kColourBins = kColourLevels * kColourLevels * kColourLevels;

int colourBin(const uchar* p) {
  return ((p[0] >> 4) * kColourLevels + (p[1] >> 4)) * kColourLevels + (p[2] >> 4);
}

// Each colour's entry summed with those of the colours a step away in every channel: noise and
// uneven light shift a colour by a step either way.
template <typename T>
std::vector<T> withNeighbourColours(const std::vector<T>& table) {
  // Summed a channel at a time (red, green, then blue), each over the levels a step either
  // way: whole numbers, so the sums are those of the 27 entries around each colour.
  static_assert(std::is_integral_v<T>, "sums in another order must stay exact");
  auto index = [](int b, int g, int r) { return (b * kColourLevels + g) * kColourLevels + r; };
  std::vector<T> byRed(table.size(), T{}), byGreen(table.size(), T{}), sum(table.size(), T{});
  for (int b = 0; b < kColourLevels; ++b)
    for (int g = 0; g < kColourLevels; ++g)
      for (int r = 0; r < kColourLevels; ++r) {
        T around{};
        for (int nr = std::max(0, r - 1); nr <= std::min(kColourLevels - 1, r + 1); ++nr) around += table[index(b, g, nr)];
        byRed[index(b, g, r)] = around;
      }
  for (int b = 0; b < kColourLevels; ++b)
    for (int g = 0; g < kColourLevels; ++g)
      for (int r = 0; r < kColourLevels; ++r) {
        T around{};
        for (int ng = std::max(0, g - 1); ng <= std::min(kColourLevels - 1, g + 1); ++ng) around += byRed[index(b, ng, r)];
        byGreen[index(b, g, r)] = around;
      }
  for (int b = 0; b < kColourLevels; ++b)
    for (int g = 0; g < kColourLevels; ++g)
      for (int r = 0; r < kColourLevels; ++r) {
        T around{};
        for (int nb = std::max(0, b - 1); nb <= std::min(kColourLevels - 1, b + 1); ++nb) around += byGreen[index(nb, g, r)];
        sum[index(b, g, r)] = around;
      }
  return sum;
}

// A mask of a BGR picture: each pixel gets its colour's entry in a table of kColourBins.
void paintByColour(const cv::Mat& bgr, const std::vector<uint8_t>& table, cv::Mat& mask) {
  const int w = bgr.cols, h = bgr.rows;
  mask.create(bgr.size(), CV_8U);
  for (int y = 0; y < h; ++y) {
    const uchar* p = bgr.ptr<uchar>(y);
    uchar* m = mask.ptr<uchar>(y);
    int x = 0;
#if CV_SIMD128
    // The colours' table entries of sixteen pixels at a time: blue's level in the high byte,
    // green's and red's in the low one.
    const cv::v_uint8x16 high = cv::v_setall_u8(0xF0), low = cv::v_setall_u8(0x0F);
    // A byte's high four bits moved down (there is no shift of single bytes).
    auto level = [&](const cv::v_uint8x16& v) {
      return cv::v_reinterpret_as_u8(cv::v_shr<4>(cv::v_reinterpret_as_u16(v))) & low;
    };
    for (; x + 16 <= w; x += 16, p += 48) {
      cv::v_uint8x16 b, g, r;
      cv::v_load_deinterleave(p, b, g, r);
      const cv::v_uint8x16 hi = level(b), lo = (g & high) | level(r);
      cv::v_uint8x16 first, second;
      cv::v_zip(lo, hi, first, second);
      uint16_t at[16];
      cv::v_store(reinterpret_cast<uchar*>(at), first);
      cv::v_store(reinterpret_cast<uchar*>(at + 8), second);
      for (int k = 0; k < 16; ++k) m[x + k] = table[at[k]];
    }
#endif
    for (; x < w; ++x, p += 3) m[x] = table[colourBin(p)];
  }
}

// Marks the pixels of a BGR picture whose colours the stage does not show: the stage's colours
// are those seen along at least three of the picture's four borders (a document or a hand may lie
// across one or two of them), with a step to spare either way.
void unlikeStage(const cv::Mat& bgr, cv::Mat& mask) {
  const int w = bgr.cols, h = bgr.rows;
  const int ring = std::max(2, std::min(w, h) / 40);
  std::vector<uint8_t> seen(kColourBins, 0);  // bit k: seen along border k
  // Colours met along one border only a few times (noise, a stray spot) do not count.
  std::vector<int> count(kColourBins);
  auto border = [&](cv::Rect r, int k) {
    std::fill(count.begin(), count.end(), 0);
    for (int y = r.y; y < r.y + r.height; ++y) {
      const uchar* p = bgr.ptr<uchar>(y) + 3 * r.x;
      for (int x = 0; x < r.width; ++x, p += 3) ++count[colourBin(p)];
    }
    const int least = std::max(2, r.area() / 1000);
    for (size_t b = 0; b < count.size(); ++b)
      if (count[b] >= least) seen[b] |= static_cast<uint8_t>(1 << k);
  };
  border({0, 0, w, ring}, 0);
  border({0, h - ring, w, ring}, 1);
  border({0, 0, ring, h}, 2);
  border({w - ring, 0, ring, h}, 3);
  std::vector<int> stage(kColourBins);
  for (size_t b = 0; b < seen.size(); ++b) stage[b] = __builtin_popcount(seen[b]) >= 3;
  const auto nearStage = withNeighbourColours(stage);
  // 255 for the colours the stage does not show.
  std::vector<uint8_t> unlike(kColourBins);
  for (size_t b = 0; b < unlike.size(); ++b) unlike[b] = nearStage[b] > 0 ? 0 : 255;
  paintByColour(bgr, unlike, mask);
}

// Marks the pixels of a BGR picture (smoothed) whose tint differs from the stage's by more than
// `step` grey levels in some channel: the stage's colour, scaled to each pixel's brightness,
// is what the stage would show there in light or shade (uneven light and shadows dim all
// channels alike), so a pale card as bright as the stage still stands out by its hue. The
// stage's colour is the median share of each channel along the picture's rim.
void tintedUnlikeStage(const cv::Mat& bgr, int step, cv::Mat& mask) {
  const int w = bgr.cols, h = bgr.rows;
  const int rim = std::max(4, std::min(w, h) / 20);
  std::array<std::vector<float>, 3> shares;
  for (int y = 0; y < h; y += 2) {
    const uchar* p = bgr.ptr<uchar>(y);
    const bool across = y < rim || y >= h - rim;
    for (int x = 0; x < w; x += 2) {
      if (!across && x >= rim && x < w - rim) x = w - rim + ((w - rim) & 1);
      if (x >= w) break;
      const uchar* q = p + 3 * x;
      const int sum = q[0] + q[1] + q[2];
      if (sum < 30) continue;
      for (int c = 0; c < 3; ++c) shares[c].push_back(static_cast<float>(q[c]) / sum);
    }
  }
  mask.create(bgr.size(), CV_8U);
  if (shares[0].empty()) {
    mask.setTo(0);
    return;
  }
  float stage[3];
  for (int c = 0; c < 3; ++c) {
    auto mid = shares[c].begin() + static_cast<std::ptrdiff_t>(shares[c].size() / 2);
    std::nth_element(shares[c].begin(), mid, shares[c].end());
    stage[c] = *mid;
  }
  for (int y = 0; y < h; ++y) {
    const uchar* p = bgr.ptr<uchar>(y);
    uchar* m = mask.ptr<uchar>(y);
    int x = 0;
#if CV_SIMD128
    // Sixteen pixels at a time, with the same arithmetic as below.
    const cv::v_float32x4 vStage[3] = {cv::v_setall_f32(stage[0]), cv::v_setall_f32(stage[1]),
                                       cv::v_setall_f32(stage[2])};
    const cv::v_float32x4 vStep = cv::v_setall_f32(static_cast<float>(step));
    for (; x + 16 <= w; x += 16, p += 48) {
      cv::v_uint8x16 channel[3];
      cv::v_load_deinterleave(p, channel[0], channel[1], channel[2]);
      cv::v_uint32x4 wide[3][4];
      for (int c = 0; c < 3; ++c) {
        cv::v_uint16x8 low, high;
        cv::v_expand(channel[c], low, high);
        cv::v_expand(low, wide[c][0], wide[c][1]);
        cv::v_expand(high, wide[c][2], wide[c][3]);
      }
      cv::v_uint32x4 marks[4];
      for (int k = 0; k < 4; ++k) {
        const cv::v_float32x4 sum =
            cv::v_cvt_f32(cv::v_reinterpret_as_s32(wide[0][k] + wide[1][k] + wide[2][k]));
        cv::v_float32x4 off = cv::v_setzero_f32();
        for (int c = 0; c < 3; ++c)
          off = cv::v_max(off, cv::v_abs(cv::v_cvt_f32(cv::v_reinterpret_as_s32(wide[c][k])) -
                                         vStage[c] * sum));
        marks[k] = cv::v_reinterpret_as_u32(off > vStep);
      }
      cv::v_store(m + x,
                  cv::v_pack(cv::v_pack(marks[0], marks[1]), cv::v_pack(marks[2], marks[3])));
    }
#endif
    for (; x < w; ++x, p += 3) {
      const float sum = static_cast<float>(p[0] + p[1] + p[2]);
      float off = 0;
      for (int c = 0; c < 3; ++c) off = std::max(off, std::abs(p[c] - stage[c] * sum));
      m[x] = off > step ? 255 : 0;
    }
  }
}

}  // namespace

DocumentQuad canonicalOrder(const DocumentQuad& quad) {
  DocumentQuad q = quad;
  if (signedArea(q) < 0) std::reverse(q.begin(), q.end());
  int best = 0;
  double bestCos = -2;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f d = q[(i + 1) % 4] - q[i];
    const double len = std::hypot(d.x, d.y);
    const double c = len > 0 ? d.x / len : -2;
    if (c > bestCos + 1e-9) {
      bestCos = c;
      best = i;
    }
  }
  DocumentQuad out;
  for (int i = 0; i < 4; ++i) out[i] = q[(best + i) % 4];
  return out;
}

void DocumentFinder::prepare(const cv::Mat& picture) {
  checked_.clear();
  blobs_.clear();
  for (auto& side : sides_) side.known = false;
  foreignKnown_ = false;
  // A finder searches picture after picture. After a picture small enough to be searched as it
  // is, the reduced copy is that picture itself: it must not be written over.
  if (factor_ <= 1) small_.release();
  const int longSide = std::max(picture.cols, picture.rows);
  factor_ = std::max(1, static_cast<int>(std::lround(static_cast<double>(longSide) / kReducedLongSide)));
  if (factor_ > 1) {
    reduce(picture, factor_, small_);
  } else {
    small_ = picture;
  }
  // grey is the reduced copy itself when that is grey already.
  cv::Mat grey;
  if (small_.channels() == 3) {
    cv::cvtColor(small_, greyBuffer_, cv::COLOR_BGR2GRAY);
    grey = greyBuffer_;
    // One pass: colourfulness (max - min channel) and skin (red above green above blue by
    // clear steps, red at least a tenth above green: hands holding the page and where they
    // blend into it, not cream paper under warm light). The tests are combined without
    // branches.
    chroma_.create(small_.size(), CV_8U);
    skin_.create(small_.size(), CV_8U);
    for (int y = 0; y < small_.rows; ++y) {
      const uchar* p = small_.ptr<uchar>(y);
      uchar* c = chroma_.ptr<uchar>(y);
      uchar* k = skin_.ptr<uchar>(y);
      int x = 0;
#if CV_SIMD128
      // Sixteen pixels at a time. The sums saturate at 255, where each test fails as it
      // should; r - b is exact wherever r > b + 30.
      const cv::v_uint8x16 k60 = cv::v_setall_u8(60), k12 = cv::v_setall_u8(12), k5 = cv::v_setall_u8(5),
                           k30 = cv::v_setall_u8(30), k170 = cv::v_setall_u8(170);
      for (; x + 16 <= small_.cols; x += 16, p += 48) {
        cv::v_uint8x16 b, g, r;
        cv::v_load_deinterleave(p, b, g, r);
        cv::v_store(c + x, cv::v_sub_wrap(cv::v_max(cv::v_max(b, g), r), cv::v_min(cv::v_min(b, g), r)));
        // Red at least a tenth above green, on sixteen bits (ten times 255 does not fit in eight).
        cv::v_uint16x8 rLow, rHigh, dLow, dHigh;
        cv::v_expand(r, rLow, rHigh);
        cv::v_expand(r - g, dLow, dHigh);
        const cv::v_uint16x8 k10 = cv::v_setall_u16(10);
        const cv::v_uint8x16 tenth = cv::v_pack(dLow * k10 > rLow, dHigh * k10 > rHigh);
        cv::v_store(k + x, (r > k60) & (r > g + k12) & (g > b + k5) & (r > b + k30) & ((r - b) < k170) & tenth);
      }
#endif
      for (; x < small_.cols; ++x, p += 3) {
        const int b = p[0], g = p[1], r = p[2];
        c[x] = static_cast<uchar>(std::max({b, g, r}) - std::min({b, g, r}));
        const int rb = r - b;
        const bool skin = (r > 60) & (r - g > 12) & (g - b > 5) & (rb > 30) & (rb < 170) & (10 * (r - g) > r);
        k[x] = static_cast<uchar>(-static_cast<int>(skin));
      }
    }
    cv::GaussianBlur(chroma_, chroma_, {5, 5}, 0);
    cv::dilate(skin_, skin_, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
  } else {
    grey = small_;
    chroma_ = cv::Mat::zeros(small_.size(), CV_8U);
    skin_ = cv::Mat::zeros(small_.size(), CV_8U);
  }
  cv::GaussianBlur(grey, luma_, {5, 5}, 0);
  // Gradient of brightness or of colourfulness, whichever is stronger at each pixel.
  strongerGradient(luma_, chroma_, gradX_, gradY_, gradMag2_);
  // On a smooth stage (white paper on a white desk) fainter edges count along an outline's
  // sides: the threshold follows the picture's typical gradient (its noise), up to the fixed
  // one that busy stages need.
  {
    // The median of the squared gradients matters only between (lo / 4)^2 and (hi / 4)^2:
    // values outside are only counted.
    constexpr float lo = 2.0f;
    constexpr float low2 = (lo / 4) * (lo / 4), high2 = (kEdgeGradient / 4) * (kEdgeGradient / 4);
    // Every value is written and kept by moving on only when it lies between: no branch.
    const size_t samples = static_cast<size_t>((gradMag2_.rows + 1) / 2) * ((gradMag2_.cols + 1) / 2);
    // The values between are the first `inside` of the buffer.
    std::vector<float>& between = gradientSamples_;
    if (between.size() < samples + 1) between.resize(samples + 1);
    size_t below = 0, count = 0, inside = 0;
    for (int y = 0; y < gradMag2_.rows; y += 2) {
      const float* g2 = gradMag2_.ptr<float>(y);
      for (int x = 0; x < gradMag2_.cols; x += 2, ++count) {
        const float m = g2[x];
        below += m < low2;
        between[inside] = m;
        inside += (m >= low2) & (m < high2);
      }
    }
    const size_t mid = count / 2;
    if (mid < below) {
      edge_ = lo;
    } else if (mid >= below + inside) {
      edge_ = kEdgeGradient;
    } else {
      const auto end = between.begin() + static_cast<std::ptrdiff_t>(inside);
      std::nth_element(between.begin(), between.begin() + static_cast<std::ptrdiff_t>(mid - below), end);
      edge_ = std::clamp(4.0f * std::sqrt(between[mid - below]), lo, kEdgeGradient);
    }
  }
}

// Along the segment (between the fractions from and to of its length), how many samples see
// an edge across it of at least minGradient rising to the segment's outer side, and how many
// falling.
DocumentFinder::EdgeCounts DocumentFinder::edgeCounts(cv::Point2f a, cv::Point2f b, float from, float to,
                                                      float minGradient, bool countHidden, double needed,
                                                      bool oneSign) const {
  const cv::Point2f d = b - a;
  const float len = std::hypot(d.x, d.y);
  if (len < 1) return {};
  const cv::Point2f t = d * (1.0f / len), n(t.y, -t.x);
  const int samples = std::max(4, static_cast<int>(len * (to - from)));
  EdgeCounts counts;
  counts.samples = samples;
  // Five points across the segment, 0.75 pixels apart. A pixel met twice changes nothing (its
  // edge is no stronger the second time), so every point is looked at, without branches; a
  // point outside the picture's inner part reads pixel 0 and counts for nothing.
  constexpr std::array<float, 5> kAcross = {-1.5f, -0.75f, 0.0f, 0.75f, 1.5f};
  std::array<float, 5> offX, offY;
  for (int j = 0; j < 5; ++j) {
    offX[j] = n.x * kAcross[j];
    offY[j] = n.y * kAcross[j];
  }
  const float* gxData = gradX_.ptr<float>();
  const float* gyData = gradY_.ptr<float>();
  const size_t stride = gradX_.step1();
  const unsigned innerW = static_cast<unsigned>(std::max(0, gradX_.cols - 2));
  const unsigned innerH = static_cast<unsigned>(std::max(0, gradX_.rows - 2));
  // With needed: the segment can still reach it while the most edges it can have (all
  // remaining samples counted as edges) number at least `reachable`, the fewest m with
  // m / samples >= needed (samples + 1 when there is none).
  int reachable = 0;
  if (needed > 0) {
    const double guess = std::ceil(needed * samples);
    reachable = guess >= samples + 1 ? samples + 1 : static_cast<int>(std::max(0.0, guess));
    while (reachable > 0 && static_cast<double>(reachable - 1) / samples >= needed) --reachable;
    while (reachable <= samples && static_cast<double>(reachable) / samples < needed) ++reachable;
  }
  // The sample's point on the segment.
  auto baseAt = [&](int k) { return a + t * ((from + (to - from) * (k + 0.5f) / samples) * len); };
  // The edge across the segment at a sample: the strongest of its points' (signed, rising to
  // the outer side), 0 when none.
  auto edgeAt = [&](cv::Point2f base) {
    float best = 0, strongest = 0;
    for (int j = 0; j < 5; ++j) {
      const int x = cvRound(base.x + offX[j]), y = cvRound(base.y + offY[j]);
      // 1 <= x < cols - 1 and 1 <= y < rows - 1.
      const bool inside = (static_cast<unsigned>(x - 1) < innerW) & (static_cast<unsigned>(y - 1) < innerH);
      const size_t at = inside ? static_cast<size_t>(y) * stride + static_cast<size_t>(x) : 0;
      const float gx = gxData[at], gy = gyData[at];
      const float across = gx * n.x + gy * n.y;
      const float strength = std::abs(across);
      const bool stronger = inside & (strength >= minGradient) & (across * across >= 0.6f * (gx * gx + gy * gy)) &
                            (strength > strongest);
      best = stronger ? across : best;
      strongest = stronger ? strength : strongest;
    }
    return best;
  };
  // Counts sample k; true when counting stops there.
  auto tally = [&](int k, float best, cv::Point2f base) {
    if (best > 0) ++counts.rising;
    if (best < 0) ++counts.falling;
    if (best == 0 && countHidden) {
      const cv::Point2f in = base - n * 3.0f, out = base + n * 3.0f;
      // Skin without edges: a finger, not the grain of a skin-coloured wood.
      auto skinAt = [&](cv::Point2f p) {
        const int x = cvRound(p.x), y = cvRound(p.y);
        return x >= 0 && y >= 0 && x < skin_.cols && y < skin_.rows && skin_.ptr<uchar>(y)[x] != 0 &&
               gradMag2_.ptr<float>(y)[x] < minGradient * minGradient;
      };
      if (skinAt(in) && skinAt(out)) ++counts.hidden;
    }
    if (needed > 0) {
      const int most = (oneSign ? std::max(counts.rising, counts.falling) : counts.rising + counts.falling) +
                       (samples - k - 1);
      if (most < reachable) {
        counts.rising = most;
        counts.falling = 0;
        return true;
      }
    }
    return false;
  };
  int k = 0;
#if CV_SIMD128
  // Four samples at a time, with the same arithmetic as above; the samples are then counted
  // one by one.
  {
    const cv::v_float32x4 vFrom = cv::v_setall_f32(from), vSpan = cv::v_setall_f32(to - from),
                          vSamples = cv::v_setall_f32(static_cast<float>(samples)), vLen = cv::v_setall_f32(len),
                          vHalf = cv::v_setall_f32(0.5f), ax = cv::v_setall_f32(a.x), ay = cv::v_setall_f32(a.y),
                          tx = cv::v_setall_f32(t.x), ty = cv::v_setall_f32(t.y), nx = cv::v_setall_f32(n.x),
                          ny = cv::v_setall_f32(n.y), vMin = cv::v_setall_f32(minGradient),
                          vShare = cv::v_setall_f32(0.6f), zero = cv::v_setzero_f32();
    const cv::v_int32x4 one = cv::v_setall_s32(1), none = cv::v_setall_s32(-1),
                        wide = cv::v_setall_s32(static_cast<int>(innerW)), high = cv::v_setall_s32(static_cast<int>(innerH)),
                        vStride = cv::v_setall_s32(static_cast<int>(stride));
    for (; k + 4 <= samples; k += 4) {
      const cv::v_float32x4 vk = cv::v_cvt_f32(cv::v_int32x4(k, k + 1, k + 2, k + 3)) + vHalf;
      const cv::v_float32x4 along = (vFrom + vSpan * vk / vSamples) * vLen;
      const cv::v_float32x4 bx = ax + tx * along, by = ay + ty * along;
      cv::v_float32x4 best = zero, strongest = zero;
      for (int j = 0; j < 5; ++j) {
        const cv::v_int32x4 x = cv::v_round(bx + cv::v_setall_f32(offX[j])) - one;
        const cv::v_int32x4 y = cv::v_round(by + cv::v_setall_f32(offY[j])) - one;
        const cv::v_int32x4 inside = (x > none) & (x < wide) & (y > none) & (y < high);
        int at[4];
        cv::v_store(at, ((y + one) * vStride + x + one) & inside);
        const cv::v_float32x4 gx(gxData[at[0]], gxData[at[1]], gxData[at[2]], gxData[at[3]]);
        const cv::v_float32x4 gy(gyData[at[0]], gyData[at[1]], gyData[at[2]], gyData[at[3]]);
        const cv::v_float32x4 across = gx * nx + gy * ny;
        const cv::v_float32x4 strength = cv::v_abs(across);
        const cv::v_float32x4 stronger = cv::v_reinterpret_as_f32(inside) & (strength >= vMin) &
                                         (across * across >= vShare * (gx * gx + gy * gy)) & (strength > strongest);
        best = cv::v_select(stronger, across, best);
        strongest = cv::v_select(stronger, strength, strongest);
      }
      float bests[4], xs[4], ys[4];
      cv::v_store(bests, best);
      cv::v_store(xs, bx);
      cv::v_store(ys, by);
      for (int l = 0; l < 4; ++l)
        if (tally(k + l, bests[l], cv::Point2f(xs[l], ys[l]))) return counts;
    }
  }
#endif
  for (; k < samples; ++k) {
    const cv::Point2f base = baseAt(k);
    if (tally(k, edgeAt(base), base)) return counts;
  }
  return counts;
}

// Share of the segment (between the fractions from and to of its length) along which the
// picture has an edge across it of at least minGradient; with oneSign, edges of the more common
// polarity only.
double DocumentFinder::segmentSupport(cv::Point2f a, cv::Point2f b, float from, float to,
                                      bool oneSign, float minGradient, double needed) const {
  const EdgeCounts c = edgeCounts(a, b, from, to, minGradient, false, needed, oneSign);
  if (c.samples == 0) return 0.0;
  return static_cast<double>(oneSign ? std::max(c.rising, c.falling) : c.rising + c.falling) / c.samples;
}

DocumentFinder::EdgeCounts DocumentFinder::sideCounts(cv::Point2f a, cv::Point2f b) const {
  for (const auto& side : sides_)
    if (side.known && side.a == a && side.b == b) return side.counts;
  SideCounts& slot = sides_[nextSide_];
  nextSide_ = (nextSide_ + 1) % static_cast<int>(sides_.size());
  slot = SideCounts{true, a, b, edgeCounts(a, b, 0.04f, 0.96f, edge_, true)};
  return slot.counts;
}

// Mean gradient across the segment (grey levels per pixel).
double DocumentFinder::segmentStrength(cv::Point2f a, cv::Point2f b) const {
  const cv::Point2f d = b - a;
  const float len = std::hypot(d.x, d.y);
  if (len < 1) return 0.0;
  const cv::Point2f t = d * (1.0f / len), n(t.y, -t.x);
  const int samples = std::max(4, static_cast<int>(len));
  double sum = 0;
  int k = 0;
#if CV_SIMD128
  // Four samples at a time, with the same arithmetic as below, added up in the same order.
  {
    const float* gxData = gradX_.ptr<float>();
    const float* gyData = gradY_.ptr<float>();
    const cv::v_float32x4 vSamples = cv::v_setall_f32(static_cast<float>(samples)), vLen = cv::v_setall_f32(len),
                          ax = cv::v_setall_f32(a.x), ay = cv::v_setall_f32(a.y), tx = cv::v_setall_f32(t.x),
                          ty = cv::v_setall_f32(t.y), nx = cv::v_setall_f32(n.x), ny = cv::v_setall_f32(n.y);
    const cv::v_int32x4 none = cv::v_setall_s32(-1), wide = cv::v_setall_s32(gradX_.cols),
                        high = cv::v_setall_s32(gradX_.rows), vStride = cv::v_setall_s32(static_cast<int>(gradX_.step1()));
    for (; k + 4 <= samples; k += 4) {
      const cv::v_float32x4 vk = cv::v_cvt_f32(cv::v_int32x4(k, k + 1, k + 2, k + 3)) + cv::v_setall_f32(0.5f);
      const cv::v_float32x4 along =
          (cv::v_setall_f32(0.04f) + cv::v_setall_f32(0.92f) * vk / vSamples) * vLen;
      const cv::v_int32x4 x = cv::v_round(ax + tx * along), y = cv::v_round(ay + ty * along);
      const cv::v_int32x4 inside = (x > none) & (x < wide) & (y > none) & (y < high);
      int at[4], in[4];
      cv::v_store(at, (y * vStride + x) & inside);
      cv::v_store(in, inside);
      const cv::v_float32x4 gx(gxData[at[0]], gxData[at[1]], gxData[at[2]], gxData[at[3]]);
      const cv::v_float32x4 gy(gyData[at[0]], gyData[at[1]], gyData[at[2]], gyData[at[3]]);
      float across[4];
      cv::v_store(across, cv::v_abs(gx * nx + gy * ny));
      for (int l = 0; l < 4; ++l)
        if (in[l]) sum += across[l];
    }
  }
#endif
  for (; k < samples; ++k) {
    const cv::Point2f p = a + t * ((0.04f + 0.92f * (k + 0.5f) / samples) * len);
    const int x = cvRound(p.x), y = cvRound(p.y);
    if (x < 0 || y < 0 || x >= gradX_.cols || y >= gradX_.rows) continue;
    sum += std::abs(gradX_.ptr<float>(y)[x] * n.x + gradY_.ptr<float>(y)[x] * n.y);
  }
  return sum / samples;
}

namespace {

// Visits the points of the segment a->b that stripSamples takes (its middle 80%, `samples` of
// them), leaving out those outside a picture of the given size: visit(x, y, f) with f the share
// of the way from a. A visit that gives true ends the walk there.
template <class Visit>
void walkStrip(cv::Point2f a, cv::Point2f b, int samples, int cols, int rows, Visit&& visitOrStop) {
  auto visit = [&](int x, int y, float f) {
    if constexpr (std::is_same_v<std::invoke_result_t<Visit&, int, int, float>, bool>) {
      return visitOrStop(x, y, f);
    } else {
      visitOrStop(x, y, f);
      return false;
    }
  };
  const cv::Point2f d = b - a;
  int k = 0;
#if CV_SIMD128
  // Four samples at a time, with the same arithmetic as below.
  {
    const cv::v_float32x4 vSamples = cv::v_setall_f32(static_cast<float>(samples)), ax = cv::v_setall_f32(a.x),
                          ay = cv::v_setall_f32(a.y), dx = cv::v_setall_f32(d.x), dy = cv::v_setall_f32(d.y);
    const cv::v_int32x4 none = cv::v_setall_s32(-1), wide = cv::v_setall_s32(cols), high = cv::v_setall_s32(rows);
    for (; k + 4 <= samples; k += 4) {
      const cv::v_float32x4 vk = cv::v_cvt_f32(cv::v_int32x4(k, k + 1, k + 2, k + 3)) + cv::v_setall_f32(0.5f);
      const cv::v_float32x4 f = cv::v_setall_f32(0.1f) + cv::v_setall_f32(0.8f) * vk / vSamples;
      const cv::v_int32x4 x = cv::v_round(ax + dx * f), y = cv::v_round(ay + dy * f);
      const cv::v_int32x4 inside = (x > none) & (x < wide) & (y > none) & (y < high);
      int xs[4], ys[4], in[4];
      float fs[4];
      cv::v_store(xs, x);
      cv::v_store(ys, y);
      cv::v_store(in, inside);
      cv::v_store(fs, f);
      for (int l = 0; l < 4; ++l)
        if (in[l] && visit(xs[l], ys[l], fs[l])) return;
    }
  }
#endif
  for (; k < samples; ++k) {
    const float f = 0.1f + 0.8f * (k + 0.5f) / samples;
    const cv::Point2f p = a + d * f;
    const int x = cvRound(p.x), y = cvRound(p.y);
    if (x < 0 || y < 0 || x >= cols || y >= rows) continue;
    if (visit(x, y, f)) return;
  }
}

}  // namespace

// Brightness and colourfulness along the segment a->b (its middle 80%, about one sample per
// pixel of its length, at least 4), leaving out the samples outside the picture. The samples
// asked for are in samples (at least 4); the buffer is kept until the next call.
const std::vector<DocumentFinder::StripSample>& DocumentFinder::stripSamples(cv::Point2f a, cv::Point2f b,
                                                                              int& samples) const {
  const cv::Point2f d = b - a;
  samples = std::max(4, static_cast<int>(std::hypot(d.x, d.y)));
  auto& strip = stripBuffer_;
  strip.clear();
  walkStrip(a, b, samples, luma_.cols, luma_.rows, [&](int x, int y, float f) {
    strip.push_back({luma_.ptr<uchar>(y)[x], chroma_.ptr<uchar>(y)[x], f});
  });
  return strip;
}

// True when the picture is even along the segment (a coloured band, not a busy stage).
bool DocumentFinder::isPlainStrip(cv::Point2f a, cv::Point2f b) const {
  // The samples of stripSamples, summed as they are taken: the sums are whole numbers, exact in
  // any order.
  const cv::Point2f d = b - a;
  const int samples = std::max(4, static_cast<int>(std::hypot(d.x, d.y)));
  int64_t sl = 0, sl2 = 0, sc = 0, sc2 = 0;
  int n = 0;
  // The spread of all the samples is at least n / samples of that of the first n (the squared
  // distances from the mean of all can only grow): once the first n spread clearly too far, the
  // strip is not even, and the rest need not be looked at.
  bool uneven = false;
  auto spreadsTooFar = [&](int64_t s, int64_t s2) { return n * s2 - s * s >= 101 * static_cast<int64_t>(n) * samples; };
  walkStrip(a, b, samples, luma_.cols, luma_.rows, [&](int x, int y, float) {
    const int l = luma_.ptr<uchar>(y)[x], c = chroma_.ptr<uchar>(y)[x];
    sl += l;
    sl2 += l * l;
    sc += c;
    sc2 += c * c;
    ++n;
    uneven = n % 16 == 0 && (spreadsTooFar(sl, sl2) || spreadsTooFar(sc, sc2));
    return uneven;
  });
  if (uneven || n < 4) return false;
  const double varL = static_cast<double>(sl2) / n - (static_cast<double>(sl) / n) * (static_cast<double>(sl) / n);
  const double varC = static_cast<double>(sc2) / n - (static_cast<double>(sc) / n) * (static_cast<double>(sc) / n);
  return varL < 100 && varC < 100;
}

// Whether the strip between the side a->b and the parallel segment na->nb further out is a band
// of one colour whose outer rim follows an edge. Something lying across the band (the finger of
// a hand holding the card) shows as a stretch of other colours along the strip and hides the
// rim there too: the band is judged where it keeps its colour, which must be most of its length
// (a third of it where the fingers of a hand lie side by side across it), and the rim beside
// those stretches.
bool DocumentFinder::isBandWithRim(cv::Point2f a, cv::Point2f b, cv::Point2f na, cv::Point2f nb) const {
  constexpr int kEvenStep = 12;  // grey levels from the strip's typical brightness and colourfulness
  const cv::Point2f rim = nb - na;
  const float len = std::hypot(rim.x, rim.y);
  if (len < 4) return false;
  // The strip's middle must lie clear of the blur (5 x 5) of its two edges, where any strip
  // looks even.
  const cv::Point2f width = na - a;
  if (std::abs(width.x * rim.y - width.y * rim.x) / len < 6.0f) return false;
  int samples = 0;
  const auto& strip = stripSamples((a + na) * 0.5f, (b + nb) * 0.5f, samples);
  const int n = static_cast<int>(strip.size());
  if (n < 4) return false;
  // Fingers lying side by side across the band may hide more than a third of it: the band's
  // colour is then taken from the samples off the skin.
  const cv::Point2f middle = (a + na) * 0.5f, along = (b + nb) * 0.5f - middle;
  auto onSkin = [&](const StripSample& s) {
    const cv::Point2f p = middle + along * s.at;
    return skin_.ptr<uchar>(cvRound(p.y))[cvRound(p.x)] != 0;
  };
  auto& values = medianBuffer_;
  auto median = [&](auto value, bool offSkin) {
    values.clear();
    for (const auto& s : strip)
      if (!offSkin || !onSkin(s)) values.push_back(value(s));
    const size_t m = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(m), values.end());
    return values[m];
  };
  int midL = 0, midC = 0;
  // Judged off the skin, the band may also pass into the shade of the fingers or of a cast
  // shadow: darker there, its colourfulness falling by the same share as its brightness.
  bool shadeToo = false;
  auto even = [&](const StripSample& s) {
    if (std::abs(s.luma - midL) <= kEvenStep && std::abs(s.chroma - midC) <= kEvenStep) return true;
    return shadeToo && s.luma < midL && 5 * s.luma >= 3 * midL &&
           std::abs(s.chroma * midL - midC * s.luma) <= kEvenStep * midL;
  };
  // One thing lies across a band; a stage's pattern (stripes, dots, grain) breaks a strip of it
  // up in many places.
  int evenCount = 0;
  auto isBand = [&](bool offSkin) {
    shadeToo = offSkin;
    midL = median([](const StripSample& s) { return s.luma; }, offSkin);
    midC = median([](const StripSample& s) { return s.chroma; }, offSkin);
    int stretches = 0, skin = 0;
    bool across = false;
    evenCount = 0;
    for (const auto& s : strip) {
      const bool other = !even(s);
      stretches += other && !across;
      across = other;
      evenCount += !other;
      if (offSkin && other && onSkin(s)) ++skin;
    }
    if (stretches > 1) return false;
    if (!offSkin) return 3 * evenCount >= 2 * samples;
    return 5 * skin >= 4 * (n - evenCount) && 3 * evenCount >= samples;
  };
  if (!isBand(false)) {
    int offSkin = 0;
    for (const auto& s : strip) offSkin += onSkin(s) ? 0 : 1;
    if (offSkin == n || 3 * offSkin < samples || !isBand(true)) return false;
  }
  const cv::Point2f normal(rim.y / len, -rim.x / len);
  int edges = 0;
  double sl = 0, sl2 = 0, sc = 0, sc2 = 0;
  for (const auto& s : strip) {
    if (!even(s)) continue;
    sl += s.luma;
    sl2 += static_cast<double>(s.luma) * s.luma;
    sc += s.chroma;
    sc2 += static_cast<double>(s.chroma) * s.chroma;
    edges += edgeAcross(na + rim * s.at, normal, kEdgeGradient) ? 1 : 0;
  }
  const double varL = sl2 / evenCount - (sl / evenCount) * (sl / evenCount);
  const double varC = sc2 / evenCount - (sc / evenCount) * (sc / evenCount);
  return varL < 100 && varC < 100 && edges >= 0.85 * evenCount;
}

// True when the picture along the segment is a band of one colour that the soft rim of a cast
// shadow crosses once: two even stretches, the shaded one darker with its colourfulness falling
// by the same share as its brightness, and a short step between them that runs from one to the
// other. (The stripes or grain of a busy stage change colour, or change back and forth.)
bool DocumentFinder::isShadedBand(cv::Point2f a, cv::Point2f b) const {
  int samples = 0;
  const auto& strip = stripSamples(a, b, samples);
  const int n = static_cast<int>(strip.size());
  if (n < 12) return false;
  // Sums of the first k samples, for the mean and spread of any stretch.
  std::vector<double> sl(n + 1, 0), sl2(n + 1, 0), sc(n + 1, 0), sc2(n + 1, 0);
  for (int k = 0; k < n; ++k) {
    const double l = strip[k].luma, c = strip[k].chroma;
    sl[k + 1] = sl[k] + l;
    sl2[k + 1] = sl2[k] + l * l;
    sc[k + 1] = sc[k] + c;
    sc2[k + 1] = sc2[k] + c * c;
  }
  auto even = [&](int from, int to, double& meanL, double& meanC) {
    const double m = to - from;
    meanL = (sl[to] - sl[from]) / m;
    meanC = (sc[to] - sc[from]) / m;
    return (sl2[to] - sl2[from]) / m - meanL * meanL < 100 && (sc2[to] - sc2[from]) / m - meanC * meanC < 100;
  };
  const int step = std::max(2, n / 8);  // samples left to the shadow's soft rim
  const int least = std::max(3, n / 8);  // samples of each even stretch, at least
  for (int s = least; s + step + least <= n; ++s) {
    double l1 = 0, c1 = 0, l2 = 0, c2 = 0;
    if (!even(0, s, l1, c1) || !even(s + step, n, l2, c2)) continue;
    const double lit = std::max(l1, l2), shaded = std::min(l1, l2);
    if (lit <= 0 || shaded < 0.5 * lit) continue;
    const double litC = l1 >= l2 ? c1 : c2, shadedC = l1 >= l2 ? c2 : c1;
    if (std::abs(shadedC - litC * shaded / lit) > std::max(6.0, 0.15 * litC)) continue;
    bool between = true;
    for (int k = s; k < s + step; ++k)
      if (strip[k].luma < shaded - 10 || strip[k].luma > lit + 10) between = false;
    if (between) return true;
  }
  return false;
}

// An outline may stop at a strong line inside the document (the edge of a coloured band along
// a card's border). Moves each side outward onto a parallel edge when the neighbouring sides
// carry on along edges up to it over a band of one colour (for the main document, also when a
// finger lies across the band).
DocumentQuad DocumentFinder::extendSides(const DocumentQuad& quad) const {
  DocumentQuad q = quad;
  // Whether side i moved.
  auto extend = [&](int i) {
    const cv::Point2f a = q[i], b = q[(i + 1) % 4];
    const SideNeighbours around = sideNeighbours(q, i);
    const float lenPrev = around.lenPrev, lenNext = around.lenNext;
    if (lenPrev < 4 || lenNext < 4) return false;
    const cv::Point2f up = around.up, un = around.un;
    const int maxStep = static_cast<int>(0.2f * std::min(lenPrev, lenNext));
    // The outer edge: the strongest line parallel to the side within reach, with the sides
    // next to it carrying on up to it and an even strip (the band) in between.
    double bestStrength = 0;
    int bestStep = 0;
    for (int step = 3; step <= maxStep; ++step) {
      const cv::Point2f na = a + up * static_cast<float>(step), nb = b + un * static_cast<float>(step);
      if (na.x < 1 || na.y < 1 || nb.x < 1 || nb.y < 1 || na.x > gradX_.cols - 2 ||
          nb.x > gradX_.cols - 2 || na.y > gradX_.rows - 2 || nb.y > gradX_.rows - 2)
        break;
      // The short stretches of the neighbours first: they rule out most steps.
      const double left = segmentSupport(a, na, 0.0f, 1.0f, false, kEdgeGradient, 0.2);
      if (left < 0.2) continue;
      const double right = segmentSupport(b, nb, 0.0f, 1.0f, false, kEdgeGradient, left < 0.6 ? 0.6 : 0.2);
      if (std::max(left, right) < 0.6 || std::min(left, right) < 0.2) continue;
      const double strength = segmentStrength(na, nb);
      if (strength <= bestStrength) continue;
      if ((!isPlainStrip((a + na) * 0.5f, (b + nb) * 0.5f) ||
           segmentSupport(na, nb, 0.04f, 0.96f, false, kEdgeGradient, 0.85) < 0.85) &&
          (!mainOnly_ || !isBandWithRim(a, b, na, nb)))
        continue;
      bestStrength = strength;
      bestStep = step;
    }
    if (bestStep == 0) return false;
    q[i] = a + up * static_cast<float>(bestStep);
    q[(i + 1) % 4] = b + un * static_cast<float>(bestStep);
    return true;
  };
  std::array<bool, 4> moved{};
  for (int i = 0; i < 4; ++i) moved[i] = extend(i);
  // A side looked at before a neighbour moved out onto a band's rim ended inside the band: its
  // neighbour could not carry on along an edge up to the band's outer rim then. Such a side is
  // looked at once more (for the main document).
  for (int i = 0; i < 3 && mainOnly_; ++i)
    if (!moved[i] && (moved[i + 1] || (i == 0 && moved[3]))) extend(i);
  return isConvexClockwise(q) ? q : quad;
}

// A side that found no edge may lie on a shading inside the document (the curl of a page, a
// shadow across it) while the page's faint rim lies further out. When the other three sides
// follow edges well, moves such a side outward along its neighbours onto the parallel line with
// the most edge along it, provided the neighbours carry on along edges up to it.
DocumentQuad DocumentFinder::moveWeakSides(const DocumentQuad& quad) const {
  constexpr double weakLimit = 0.5;
  constexpr double reach = 0.35;
  constexpr double kStrongSide = 0.7;
  constexpr float kFaintCorner = 0.06f;
  constexpr int kTellingStretch = 6;
  DocumentQuad q = quad;
  std::array<double, 4> share;
  auto oneSign = [](const EdgeCounts& c) {
    return c.samples ? static_cast<double>(std::max(c.rising, c.falling)) / c.samples : 0.0;
  };
  for (int i = 0; i < 4; ++i) share[i] = oneSign(sideCounts(q[i], q[(i + 1) % 4]));
  for (int i = 0; i < 4; ++i) {
    if (share[i] >= weakLimit) continue;
    int strong = 0;
    for (int k = 0; k < 4; ++k)
      if (k != i && share[k] >= kStrongSide) ++strong;
    if (strong < 3) continue;
    const cv::Point2f a = q[i], b = q[(i + 1) % 4];
    const SideNeighbours around = sideNeighbours(q, i);
    const float lenPrev = around.lenPrev, lenNext = around.lenNext;
    if (lenPrev < 8 || lenNext < 8) continue;
    const cv::Point2f up = around.up, un = around.un;
    const int maxStep = static_cast<int>(reach * std::min(lenPrev, lenNext));
    double best = std::max(share[i], weakLimit);
    int bestStep = 0;
    for (int step = 2; step <= maxStep; ++step) {
      const cv::Point2f na = a + up * static_cast<float>(step), nb = b + un * static_cast<float>(step);
      if (std::min({na.x, na.y, nb.x, nb.y}) < 1 || std::max(na.x, nb.x) > gradX_.cols - 2 ||
          std::max(na.y, nb.y) > gradX_.rows - 2)
        continue;
      // The neighbours carry on along edges up to the moved side. A stretch of a few hundredths
      // of its side may stay faint (a shaded or rounded corner of the page, as the ends of a
      // side, which its support leaves out, may be) when the other stretch is long enough to
      // tell and follows an edge, the moved side follows edges as well as a strong side does
      // and the neighbours, carried on, still do.
      // The short stretches first: at least one of them must follow an edge.
      const double left = segmentSupport(a, na, 0.0f, 1.0f, true, edge_);
      const double right = segmentSupport(b, nb, 0.0f, 1.0f, true, edge_, left < 0.5 ? 0.5 : 0.0);
      if (std::max(left, right) < 0.5) continue;
      const double support = segmentSupport(na, nb, 0.04f, 0.96f, true, edge_, best);
      if (support <= best) continue;
      const bool faintLeft = step <= kFaintCorner * lenPrev, faintRight = step <= kFaintCorner * lenNext;
      const bool telling = step >= kTellingStretch && std::min(left, right) < 0.5 && support >= kStrongSide &&
                           oneSign(sideCounts(q[(i + 3) % 4], na)) >= kStrongSide &&
                           oneSign(sideCounts(nb, q[(i + 2) % 4])) >= kStrongSide;
      if (std::max(left, right) < 0.5 || (left < 0.5 && !(faintLeft && telling)) ||
          (right < 0.5 && !(faintRight && telling)))
        continue;
      best = support;
      bestStep = step;
    }
    if (bestStep != 0) {
      q[i] = a + up * static_cast<float>(bestStep);
      q[(i + 1) % 4] = b + un * static_cast<float>(bestStep);
      share[i] = best;
    }
  }
  return isConvexClockwise(q) && isPlausible(q, 10.0) ? q : quad;
}

// Follows an edge from `from` along dir (unit) while the picture has one across the line, of
// either polarity (a photo's colours turn lighter and darker than the stage's along its rim),
// fitting the line anew to the edge's points as it goes: a short side's direction, carried far,
// drifts off the rim (the stretch of `behind` pixels before `from` steadies the fit). Of the
// edges near the line the nearest is followed (a drop shadow's rim may run beside a photo's).
// Gives the edge's last point before a gap of a few pixels (from itself when no edge runs on),
// and in points the stretch behind and the edge's points found.
cv::Point2f DocumentFinder::rimEnd(cv::Point2f from, cv::Point2f dir, float behind,
                                   std::vector<cv::Point2f>& points) const {
  constexpr int kGap = 8;        // pixels without an edge that end the rim
  constexpr size_t kRefit = 8;  // fewest new edge points between two fits of the line
  constexpr std::array<float, 9> kAcross = {0.0f, -0.5f, 0.5f, -1.0f, 1.0f, -1.5f, 1.5f, -2.0f, 2.0f};
  cv::Point2f at = from, t = dir, last = from;
  // The stretch behind counts as found already: the line stays steady while few points lie
  // ahead.
  points.clear();
  for (float s = 0; s < behind; s += 1.0f) points.push_back(from - dir * s);
  // The line is fitted again after each further quarter of the points found.
  size_t nextFit = points.size() + kRefit;
  for (int misses = 0; misses < kGap;) {
    at += t;
    if (!insideGradients(at)) break;
    const cv::Point2f n(t.y, -t.x);
    bool found = false;
    cv::Point2f hit;
    for (const float s : kAcross) {
      const cv::Point2f p = at + n * s;
      if (!insideGradients(p)) continue;
      const int x = cvRound(p.x), y = cvRound(p.y);
      const float gx = gradX_.ptr<float>(y)[x], gy = gradY_.ptr<float>(y)[x];
      const float across = std::abs(gx * n.x + gy * n.y);
      if (across >= edge_ && across * across >= 0.6f * (gx * gx + gy * gy)) {
        found = true;
        hit = p;
        break;
      }
    }
    if (!found) {
      ++misses;
      continue;
    }
    misses = 0;
    last = hit;
    points.push_back(hit);
    if (points.size() >= nextFit) {
      nextFit = points.size() + std::max(kRefit, points.size() / 4);
      cv::Vec4f l;
      cv::fitLine(points, l, cv::DIST_HUBER, 0, 0.01, 0.01);
      cv::Point2f d(l[0], l[1]);
      if (d.dot(t) < 0) d = -d;
      const cv::Point2f p0(l[2], l[3]);
      t = d;
      at = p0 + d * (at - p0).dot(d);
    }
  }
  return last;
}

// A photo printed to its rim on a busy stage may be found only as a small patch at one of its
// corners, closed by two edges of its print: its rim then runs on along the patch's two sides
// from that corner, past their other ends, up to the photo's other corners. Gives the outline
// grown along such two sides, closed near where the rim along each ends by the line along the
// other with the most edge along it (a busy stage's grain may carry a rim on past its corner; it
// hardly runs across it) and moved onto the edges near it, when it is several times the patch,
// its sides follow edges well and what it adds to the patch is not the stage (a stripe of a
// plaid running on from a card's side, with the cloth beside the card).
std::optional<DocumentQuad> DocumentFinder::grownCornerPatch(const DocumentQuad& q) const {
  constexpr float kRunsOn = 0.3f;       // least growth along a side, as a share of its length
  constexpr double kLeastGrowth = 3.0;  // least area grown to, in patches
  constexpr double kGrownSupport = 0.8;
  const GreySampler grey(luma_);
  std::optional<DocumentQuad> best;
  double bestArea = kLeastGrowth * std::abs(signedArea(q));
  auto length = [](cv::Point2f d) { return std::hypot(d.x, d.y); };
  for (int k = 0; k < 4; ++k) {
    const cv::Point2f c = q[k], a = q[(k + 3) % 4], b = q[(k + 1) % 4];
    const float la = length(a - c), lb = length(b - c);
    if (la < 8 || lb < 8) continue;
    const cv::Point2f u = (a - c) * (1.0f / la), v = (b - c) * (1.0f / lb);
    std::vector<cv::Point2f> rimU, rimV;
    const cv::Point2f ea = rimEnd(a, u, la, rimU);
    if ((ea - a).dot(u) < kRunsOn * la) continue;
    const cv::Point2f eb = rimEnd(b, v, lb, rimV);
    if ((eb - b).dot(v) < kRunsOn * lb) continue;
    float lu = length(ea - c), lv = length(eb - c);
    cv::Point2f du = (ea - c) * (1.0f / lu), dv = (eb - c) * (1.0f / lv);
    // The direction of a rim up to its far corner, fitted to its points there: the edge followed
    // may run on past the corner along the grain of a wood, bending off.
    auto rimDirection = [&](const std::vector<cv::Point2f>& rim, cv::Point2f d, float upTo) {
      std::vector<cv::Point2f> kept;
      for (const cv::Point2f& p : rim)
        if ((p - c).dot(d) <= upTo) kept.push_back(p);
      if (kept.size() < 8) return d;
      cv::Vec4f l;
      cv::fitLine(kept, l, cv::DIST_HUBER, 0, 0.01, 0.01);
      const cv::Point2f fitted(l[0], l[1]);
      return fitted.dot(d) < 0 ? -fitted : fitted;
    };
    // The far side across one rim: the line from it along the other rim's direction, turned by
    // a few degrees at most (the far sides of a photo seen a little slanted are not quite
    // parallel to the near ones), between the patch's side and a little past where the rim
    // ends, with the most edge along it. Every other pixel first, then the pixels beside the
    // best. Gives the far side's distance along the rim and its direction.
    constexpr std::array<float, 5> kTurns = {0.0f, -0.026f, 0.026f, -0.052f, 0.052f};  // tan 1.5, 3 degrees
    auto farSide = [&](cv::Point2f along, float from, float to, cv::Point2f other, float otherLength,
                       cv::Point2f& direction) {
      const cv::Point2f across(other.y, -other.x);
      float bestAt = to;
      double most = -1;
      direction = other;
      auto look = [&](float s) {
        const cv::Point2f p = c + along * s;
        if (!insideGradients(p)) return false;
        for (const float turn : kTurns) {
          cv::Point2f d = other + across * turn;
          d *= 1.0f / length(d);
          const cv::Point2f end = p + d * otherLength;
          if (!insideGradients(end)) continue;
          const double share = segmentSupport(p, end, 0.04f, 0.96f, false, edge_, most);
          if (share > most) {
            most = share;
            bestAt = s;
            direction = d;
          }
        }
        return true;
      };
      for (float s = from; s <= to && look(s); s += 2.0f) {
      }
      const float coarse = bestAt;
      look(coarse - 1.0f);
      look(coarse + 1.0f);
      return bestAt;
    };
    cv::Point2f farU, farV;  // directions of the far sides across rims u and v
    lu = farSide(du, la, lu + 2, dv, lv, farU);
    du = rimDirection(rimU, du, lu);
    lv = farSide(dv, lb, lv + 2, du, lu, farV);
    dv = rimDirection(rimV, dv, lv);
    lu = farSide(du, std::max(la, lu - 4), lu + 4, dv, lv, farU);
    DocumentQuad g;
    g[k] = c;
    g[(k + 3) % 4] = c + du * lu;
    g[(k + 1) % 4] = c + dv * lv;
    const auto far = intersect(Line{g[(k + 3) % 4], farU}, Line{g[(k + 1) % 4], farV});
    if (!far) continue;
    g[(k + 2) % 4] = *far;
    if (!isConvexClockwise(g)) continue;
    g = refineQuad(grey, g, 6, 2.0f);
    g = refineQuad(grey, g, 2, 2.0f);
    const double area = std::abs(signedArea(g));
    if (area <= bestArea || !isConvexClockwise(g) || !isPlausible(g, 10.0) || isNearTriangle(g)) continue;
    if (edgeSupport(g, true) < kGrownSupport || strayLikeness(g, q) >= kStageStrip || isStagePatch(g, 2))
      continue;
    best = g;
    bestArea = area;
  }
  return best;
}

// Whether the point lies where the gradients are known, clear of the picture's border.
bool DocumentFinder::insideGradients(cv::Point2f p) const {
  return p.x >= 1 && p.y >= 1 && p.x <= gradX_.cols - 2 && p.y <= gradX_.rows - 2;
}

// Share of the stretch that carries side i on past its corner (its first corner when atStart,
// else its second) by 15% of its length that follows an edge of the side's own polarity; none
// when the stretch leaves the picture.
std::optional<double> DocumentFinder::pastCorner(const DocumentQuad& q, int i, bool atStart) const {
  const cv::Point2f a = q[i], b = q[(i + 1) % 4];
  const cv::Point2f d = (b - a) * 0.15f;
  if (!insideGradients(atStart ? a - d : b + d)) return std::nullopt;
  const EdgeCounts side = sideCounts(a, b);
  const bool rising = side.rising >= side.falling;
  const EdgeCounts c = atStart ? edgeCounts(a - d, a, 0.0f, 1.0f, kEdgeGradient)
                               : edgeCounts(b, b + d, 0.0f, 1.0f, kEdgeGradient);
  return c.samples ? static_cast<double>(rising ? c.rising : c.falling) / c.samples : 0.0;
}

// A document's sides end at its corners. Outlines whose sides run on along straight edges past
// the corners are cut out of a larger pattern (the stripes of a check cloth). Gives the share
// of the short stretches past the corners, along the sides, that follow an edge of the side's
// own polarity: a stripe that runs on is the same edge, while a busy cloth beside a document
// has edges of both polarities everywhere.
// Stretches that leave the picture tell nothing (an outline cut off by the picture's border) and
// are left out; zero when every stretch leaves it.
double DocumentFinder::beyondCorners(const DocumentQuad& q) const {
  double sum = 0;
  int counted = 0;
  for (int i = 0; i < 4; ++i) {
    for (const bool atStart : {true, false}) {
      if (!insideGradients(q[atStart ? i : (i + 1) % 4])) continue;
      if (const auto share = pastCorner(q, i, atStart)) {
        sum += *share;
        ++counted;
      }
    }
  }
  return counted ? sum / counted : 0.0;
}

// Whether the outline's sides follow edges across the gaps between the outlines inside it: a
// page's rim runs on past a band of print between two parts of the page, while the outline
// around documents lying apart crosses bare stage between them.
bool DocumentFinder::rimCrossesGaps(const DocumentQuad& outer,
                                    const std::vector<const Candidate*>& inner) const {
  int gaps = 0;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f a = outer[i], b = outer[(i + 1) % 4];
    const cv::Point2f d = b - a;
    const float len = std::hypot(d.x, d.y);
    if (len < 8) continue;
    const cv::Point2f t = d * (1.0f / len);
    // Where along the side each inner outline lies.
    std::vector<cv::Vec2f> spans;
    for (const Candidate* o : inner) {
      float lo = 1e9f, hi = -1e9f;
      for (const cv::Point2f& p : o->quad) {
        const float at = (p - a).dot(t);
        lo = std::min(lo, at);
        hi = std::max(hi, at);
      }
      spans.emplace_back(lo, hi);
    }
    std::sort(spans.begin(), spans.end(), [](const cv::Vec2f& x, const cv::Vec2f& y) { return x[0] < y[0]; });
    float reached = spans[0][1];
    for (size_t k = 1; k < spans.size(); ++k) {
      const float from = reached, to = spans[k][0];
      reached = std::max(reached, spans[k][1]);
      if (to - from < 3.0f || from < 0 || to > len) continue;
      ++gaps;
      if (segmentSupport(a + t * from, a + t * to, 0.0f, 1.0f, false, edge_) < 0.7) return false;
    }
  }
  // No gap at all: the outlines inside lie edge to edge. On a smooth stage they are parts of
  // one page that a line across it cuts (the rim of a shadow cast over it, a fold); on a busy
  // stage outlines cut out of the stage's pattern lie edge to edge too.
  if (gaps == 0) return edge_ < kEdgeGradient;
  return true;
}

// On a busy stage, whether the outline is a strip between two of the stage's stripes: both
// sides of an opposite pair run on past both of their corners along edges of their own
// polarity (the stripes' edges cross the whole stage, while a document's rim ends at its
// corners), and what it holds has the colours of the stage around it.
bool DocumentFinder::isStageStrip(const DocumentQuad& q) const {
  if (edge_ < kBusyGradient || small_.channels() != 3) return false;
  // Whether side i runs on past both of its corners (a stretch leaving the picture does not).
  auto runsOn = [&](int i) {
    for (const bool atStart : {true, false}) {
      const auto share = pastCorner(q, i, atStart);
      if (!share || *share < 0.5) return false;
    }
    return true;
  };
  if (!(runsOn(0) && runsOn(2)) && !(runsOn(1) && runsOn(3))) return false;
  return stageLikeness(q, 2) > kStageStrip;
}

// On a busy stage, whether the outline holds mostly the stage's own colours: a patch its pattern
// closes, not a document. `step` thins the pixels compared.
bool DocumentFinder::isStagePatch(const DocumentQuad& q, int step) const {
  return edge_ >= kBusyGradient && small_.channels() == 3 && stageLikeness(q, step) > kStagePatch;
}

// How much the colours inside the outline are those of a ring of stage around it (1: the same
// mix): a document differs from what it lies on, a patch cut out of a busy cloth does not.
double DocumentFinder::stageLikeness(const DocumentQuad& q, int step) const {
  if (small_.channels() != 3) return 0.0;
  const double area = std::abs(signedArea(q));
  const float ring = std::max(4.0f, static_cast<float>(0.15 * std::sqrt(area)));
  std::vector<cv::Point> outerPoly = offsetOutline(q, ring), nearPoly = offsetOutline(q, 2.0f),
                         corePoly = offsetOutline(q, -2.0f);
  const cv::Rect box = cv::boundingRect(outerPoly) & cv::Rect(0, 0, small_.cols, small_.rows);
  if (box.area() <= 0) return 0.0;
  for (auto* poly : {&outerPoly, &nearPoly, &corePoly})
    for (auto& p : *poly) p -= box.tl();
  // 1: the ring around the outline; 2: inside it.
  cv::Mat where = zeroedMask(whereBuffer_, box.size());
  cv::fillConvexPoly(where, outerPoly, cv::Scalar(1));
  cv::fillConvexPoly(where, nearPoly, cv::Scalar(0));
  cv::fillConvexPoly(where, corePoly, cv::Scalar(2));
  return colourMixOverlap(small_(box), where, step);
}

// On a busy stage, whether the outline holds a piece of a colourful cloth: hardly any of its
// pixels have colours the stage along the picture's rim lacks, and its colourfulness varies
// inside it as a cloth's pattern does. A check cloth's cells closed by its stripes, or the cloth
// between documents lying close together, give such outlines; paper whose colour the cloth also
// shows is even inside.
bool DocumentFinder::isClothPiece(const DocumentQuad& q) {
  constexpr double kForeignShare = 0.06;
  constexpr double kChromaSpread = 10.0;
  if (edge_ < kEdgeGradient || small_.channels() != 3) return false;
  std::vector<cv::Point> poly;
  cv::Point2f centre(0, 0);
  for (const auto& p : q) {
    poly.emplace_back(cvRound(p.x), cvRound(p.y));
    centre += p * 0.25f;
  }
  const cv::Rect box = cv::boundingRect(poly) & cv::Rect(0, 0, small_.cols, small_.rows);
  if (box.area() <= 0) return false;
  // 1: the outline's rim; 2: its middle, clear of the rim's blur and of a document's margins.
  std::vector<cv::Point> middle;
  for (const auto& p : q) {
    const cv::Point2f m = centre + (p - centre) * 0.8f;
    middle.emplace_back(cvRound(m.x), cvRound(m.y));
  }
  for (auto* pts : {&poly, &middle})
    for (auto& p : *pts) p -= box.tl();
  cv::Mat where = zeroedMask(whereBuffer_, box.size());
  cv::fillConvexPoly(where, poly, cv::Scalar(1));
  cv::fillConvexPoly(where, middle, cv::Scalar(2));
  const cv::Mat& foreign = foreignColours();
  int inside = 0, strange = 0, n = 0;
  double sc = 0, sc2 = 0;
  for (int y = 0; y < box.height; ++y) {
    const uchar* w = where.ptr<uchar>(y);
    const uchar* f = foreign.ptr<uchar>(y + box.y) + box.x;
    const uchar* c = chroma_.ptr<uchar>(y + box.y) + box.x;
    for (int x = 0; x < box.width; ++x) {
      if (w[x] == 0) continue;
      ++inside;
      strange += f[x] != 0;
      if (w[x] == 2) {
        sc += c[x];
        sc2 += static_cast<double>(c[x]) * c[x];
        ++n;
      }
    }
  }
  if (inside == 0 || n == 0 || strange >= kForeignShare * inside) return false;
  const double mean = sc / n;
  return sc2 / n - mean * mean > kChromaSpread * kChromaSpread;
}

// How much the part of outer that inner leaves out has the colours of a ring of stage around
// outer (1: the same mix). An outline holding a document and a strip of the stage beside it
// takes in what lies around it; a page around a picture printed on it, or a card around its
// print, takes in paper.
double DocumentFinder::strayLikeness(const DocumentQuad& outer, const DocumentQuad& inner) const {
  StrayParts parts = strayParts(outer, false);
  if (parts.box.area() <= 0) return 0.0;
  std::vector<cv::Point> innerPoly = offsetOutline(inner, 2.0f);
  for (auto& p : innerPoly) p -= parts.box.tl();
  cv::fillConvexPoly(parts.where, innerPoly, cv::Scalar(0));
  return colourMixOverlap(small_(parts.box), parts.where);
}

// The parts of the picture strayLikeness compares for the outline outer, before an inner outline
// is taken out: the ring around outer (1) and outer itself (2), in the ring's box (empty when the
// ring lies off the picture or the picture is grey). With ownCounts the mask is a picture of its
// own, kept while other outlines are compared, and ring holds the colour counts of the ring;
// otherwise the mask is a view of the working buffer.
DocumentFinder::StrayParts DocumentFinder::strayParts(const DocumentQuad& outer, bool ownCounts) const {
  StrayParts parts;
  if (small_.channels() != 3) return parts;
  const float ring = std::max(4.0f, static_cast<float>(0.15 * std::sqrt(std::abs(signedArea(outer)))));
  std::vector<cv::Point> ringPoly = offsetOutline(outer, ring), nearPoly = offsetOutline(outer, 2.0f),
                         strayPoly = offsetOutline(outer, -2.0f);
  parts.box = cv::boundingRect(ringPoly) & cv::Rect(0, 0, small_.cols, small_.rows);
  if (parts.box.area() <= 0) return parts;
  for (auto* poly : {&ringPoly, &nearPoly, &strayPoly})
    for (auto& p : *poly) p -= parts.box.tl();
  parts.where = ownCounts ? cv::Mat::zeros(parts.box.size(), CV_8U) : zeroedMask(whereBuffer_, parts.box.size());
  cv::fillConvexPoly(parts.where, ringPoly, cv::Scalar(1));
  cv::fillConvexPoly(parts.where, nearPoly, cv::Scalar(0));
  cv::fillConvexPoly(parts.where, strayPoly, cv::Scalar(2));
  if (ownCounts) {
    const ColourCounts counts = colourCounts(small_(parts.box), parts.where, 1, 1);
    std::copy(counts.begin() + 64, counts.begin() + 128, parts.ring.begin());
  }
  return parts;
}

// strayLikeness of the outline whose parts are given (made with their own counts) and inner:
// the same value, from the ring's counts less those of its pixels inner takes out, and the
// counts of the stray part alone (the ring is mostly wider than the stray part, and is counted
// once for all the inner outlines compared).
double DocumentFinder::strayLikeness(const StrayParts& parts, const DocumentQuad& inner) const {
  if (parts.box.area() <= 0) return 0.0;
  std::vector<cv::Point> innerPoly = offsetOutline(inner, 2.0f);
  for (auto& p : innerPoly) p -= parts.box.tl();
  cv::Mat where = whereBuffer_.rows >= parts.box.height && whereBuffer_.cols >= parts.box.width
                      ? whereBuffer_(cv::Rect(cv::Point(0, 0), parts.box.size()))
                      : zeroedMask(whereBuffer_, parts.box.size());
  parts.where.copyTo(where);
  cv::fillConvexPoly(where, innerPoly, cv::Scalar(0));
  std::array<uint32_t, 64> ring = parts.ring, stray{};
  const cv::Mat bgr = small_(parts.box);
  // The pixels that count: the stray part's (2 still) and the ring's taken out (1 before, 0 now).
  auto visit = [&](const uchar* px, uchar before, uchar now) {
    if (now == 2) ++stray[coarseColour(px)];
    else if (before == 1 && now == 0) --ring[coarseColour(px)];
  };
  for (int y = 0; y < bgr.rows; ++y) {
    const uchar* px = bgr.ptr<uchar>(y);
    const uchar* w0 = parts.where.ptr<uchar>(y);
    const uchar* w = where.ptr<uchar>(y);
    int x = 0;
#if CV_SIMD128
    // Sixteen pixels at a time: most of them neither lie in the stray part nor left the ring.
    const cv::v_uint8x16 one = cv::v_setall_u8(1), two = cv::v_setall_u8(2), none = cv::v_setzero_u8();
    for (; x + 16 <= bgr.cols; x += 16) {
      const cv::v_uint8x16 before = cv::v_load(w0 + x), now = cv::v_load(w + x);
      if (!cv::v_check_any((now == two) | ((before == one) & (now == none)))) continue;
      for (int k = x; k < x + 16; ++k) visit(px + 3 * k, w0[k], w[k]);
    }
#endif
    for (; x < bgr.cols; ++x) visit(px + 3 * x, w0[x], w[x]);
  }
  return mixOverlap(ring.data(), stray.data());
}

// Share of each side along which the picture has an edge across it, all of one polarity (a
// document is brighter or darker than what it lies on all along a side; a busy stage gives
// edges of both polarities), counted where the side can be seen: the fingers of a hand
// holding the page may hide much of a side. Zero when a side has hardly any edge.
// With unbroken, on a busy stage, a side with an edge at nearly every sample counts edges of
// both polarities: a photo's colours turn darker or brighter than the stage along its side,
// but its rim never breaks off, while the edges of a busy stage along a line cut out of it
// come and go. (On a smooth stage the faint edges counted make shadows' rims unbroken too.)
double DocumentFinder::edgeSupport(const DocumentQuad& q, bool unbroken) const {
  double total = 0;
  double weakest = 1;
  for (int i = 0; i < 4; ++i) {
    const EdgeCounts c = sideCounts(q[i], q[(i + 1) % 4]);
    if (c.samples == 0) return 0.0;
    // A side mostly hidden tells too little to judge by what is left.
    const int seen = 2 * (c.samples - c.hidden) >= c.samples ? c.samples - c.hidden : c.samples;
    int along = std::max(c.rising, c.falling);
    if (unbroken && edge_ >= kEdgeGradient && c.rising + c.falling >= kUnbrokenRim * seen)
      along = c.rising + c.falling;
    const double seenShare = static_cast<double>(along) / seen;
    total += seenShare;
    weakest = std::min(weakest, seenShare);
  }
  if (weakest < kMinSideSupport) return 0.0;
  return total / 4;
}

void DocumentFinder::collect(const cv::Mat& mask, bool nested, std::vector<Candidate>& out, bool reopened) {
  std::vector<std::vector<cv::Point>> contours;
  std::vector<cv::Vec4i> hierarchy;
  cv::findContours(mask, contours, hierarchy, nested ? cv::RETR_CCOMP : cv::RETR_EXTERNAL,
                   cv::CHAIN_APPROX_SIMPLE);
  const double pictureArea = static_cast<double>(mask.rows) * mask.cols;
  const double minArea = pictureArea * kMinAreaShare;
  // Among several documents, the blobs that no outline fits (a document joined to spots of a
  // busy stage or to its neighbour's shadow) are looked at again once opened wider.
  std::vector<size_t> unfit;
  for (size_t i = 0; i < contours.size(); ++i) {
    if (nested && hierarchy[i][3] >= 0) continue;  // holes
    const auto& c = contours[i];
    const double area = cv::contourArea(c);
    if (area < minArea || area > pictureArea * 0.95) continue;
    if (mainOnly_) blobs_.push_back(c);
    std::vector<cv::Point> hull;
    cv::convexHull(c, hull);
    const double hullArea = cv::contourArea(hull);
    const bool mayReopen = wholeSides_ && !reopened && area < kUnfitBlobShare * pictureArea;
    if (hullArea <= 0 || area / hullArea < 0.4) {
      if (mayReopen) unfit.push_back(i);
      continue;
    }
    std::vector<cv::Point> poly;
    auto quad = hullQuad(hull, poly);
    if (!quad) {
      if (mayReopen) unfit.push_back(i);
      continue;
    }
    // Several cues often give the same rough outline: it is checked once.
    auto check = [&](const DocumentQuad& rough, bool carried = false) {
      const auto seen = std::find_if(checked_.begin(), checked_.end(),
                                     [&](const auto& entry) { return entry.first == rough; });
      if (seen != checked_.end()) {
        if (seen->second) out.push_back(*seen->second);
        return;
      }
      auto result = checkOutline(rough, minArea);
      if (carried && result && result->support < kMinCarriedSupport) result.reset();
      checked_.emplace_back(rough, result);
      if (result) out.push_back(*result);
    };
    const double share = std::abs(signedArea(*quad)) / hullArea;
    if (share >= 0.8) check(*quad);
    else if (mayReopen) unfit.push_back(i);
    // A document with a corner that the mask leaves out (a photo or a coloured band there of
    // the stage's colours) gives a blob with that corner cut off: its four corners are where
    // the blob's sides meet, carried on.
    if (wholeSides_ && share < 0.97) {
      if (const auto sides = sidesCarriedOn(poly, hullArea)) check(*sides, true);
    }
  }
  if (!unfit.empty()) {
    static const BinaryOpening wide(cv::getStructuringElement(cv::MORPH_ELLIPSE, {21, 21}));
    cv::Mat blobs = cv::Mat::zeros(mask.size(), CV_8U), opened;
    for (size_t i : unfit) cv::drawContours(blobs, contours, static_cast<int>(i), cv::Scalar(255), cv::FILLED);
    wide.apply(blobs, opened);
    collect(opened, false, out, true);
  }
}

// The outline whose sides lie along four sides of a convex polygon, each carried on to the
// next, that holds the whole polygon and runs along its sides for the largest share of its
// length; none when the polygon is a quadrilateral already or no four sides make one.
std::optional<DocumentQuad> DocumentFinder::sidesCarriedOn(const std::vector<cv::Point>& poly,
                                                           double polyArea) {
  const int n = static_cast<int>(poly.size());
  if (n < 5) return std::nullopt;
  std::vector<Line> lines(n);
  std::vector<float> lengths(n);
  for (int i = 0; i < n; ++i) {
    const cv::Point2f a(poly[i]), b(poly[(i + 1) % n]);
    lengths[i] = std::hypot(b.x - a.x, b.y - a.y);
    lines[i] = Line{a, (b - a) * (1.0f / std::max(1e-3f, lengths[i]))};
  }
  std::optional<DocumentQuad> best;
  double bestShare = 0.6;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b)
      for (int c = b + 1; c < n; ++c)
        for (int d = c + 1; d < n; ++d) {
          const int side[4] = {a, b, c, d};
          DocumentQuad q;
          bool ok = true;
          for (int k = 0; k < 4 && ok; ++k) {
            const auto p = intersect(lines[side[(k + 3) % 4]], lines[side[k]]);
            if (p) {
              q[k] = *p;
            } else {
              ok = false;
            }
          }
          if (!ok) continue;
          if (signedArea(q) < 0) std::reverse(q.begin(), q.end());
          if (!isConvexClockwise(q) || !isPlausible(q, 4.0)) continue;
          const double area = signedArea(q);
          if (area > 1.6 * polyArea) continue;
          // Every corner of the polygon inside (with a pixel and a half to spare).
          bool holds = true;
          for (const cv::Point& v : poly)
            for (int k = 0; k < 4 && holds; ++k) {
              const cv::Point2f e = q[(k + 1) % 4] - q[k];
              const cv::Point2f w = cv::Point2f(v) - q[k];
              const float inside = (e.x * w.y - e.y * w.x) / std::max(1e-3f, std::hypot(e.x, e.y));
              if (inside < -1.5f) holds = false;
            }
          if (!holds) continue;
          double perimeter = 0;
          for (int k = 0; k < 4; ++k) perimeter += cv::norm(q[(k + 1) % 4] - q[k]);
          const double along = (lengths[a] + lengths[b] + lengths[c] + lengths[d]) / perimeter;
          if (along > bestShare) {
            bestShare = along;
            best = q;
          }
        }
  return best;
}

// Moves a rough outline onto the edges near it and checks that its sides follow them.
std::optional<DocumentFinder::Candidate> DocumentFinder::checkOutline(const DocumentQuad& rough,
                                                                      double minArea, bool handExcused) const {
  auto support = [&](const DocumentQuad& q) {
    const double s = edgeSupport(q);
    return handExcused && s < kMinSupport ? supportUnderHand(q) : s;
  };
  const GreySampler grey(luma_);
  DocumentQuad q = refineQuad(grey, rough, 6, 2.0f);
  q = refineQuad(grey, q, 2, 2.0f);
  if (!isConvexClockwise(q) || !isPlausible(q, 10.0)) return std::nullopt;
  q = moveWeakSides(q);
  if (support(q) < kMinSupport) return std::nullopt;
  q = extendSides(q);
  const double qa = std::abs(signedArea(q));
  if (qa < minArea) return std::nullopt;
  if (beyondCorners(q) > 0.75) return std::nullopt;
  const double found = support(q);
  if (found < kMinSupport) return std::nullopt;
  return Candidate{q, qa, found};
}

// Edge support of an outline one of whose sides fingers lie across: such a side is judged by
// its stretches beside the fingers alone, which must follow an edge nearly all along (the
// rest of the outline as edgeSupport asks). Zero when no side has fingers across it.
double DocumentFinder::supportUnderHand(const DocumentQuad& q) const {
  constexpr double kCoveredSideSupport = 0.8;
  double total = 0;
  double weakest = 1;
  int covered = 0;
  for (int i = 0; i < 4; ++i) {
    const EdgeCounts c = sideCounts(q[i], q[(i + 1) % 4]);
    if (c.samples == 0) return 0.0;
    const int along = std::max(c.rising, c.falling);
    const int seen = c.samples - c.hidden;
    double share;
    if (10 * c.hidden >= c.samples && 4 * seen >= c.samples) {
      share = static_cast<double>(along) / seen;
      if (share < kCoveredSideSupport) return 0.0;
      ++covered;
    } else {
      share = static_cast<double>(along) / (2 * seen >= c.samples ? seen : c.samples);
    }
    total += share;
    weakest = std::min(weakest, share);
  }
  if (covered == 0 || weakest < kMinSideSupport) return 0.0;
  return total / 4;
}

// Outlines of a blob with the hand lying over the document taken out: the blob's corners on
// or near skin (within near pixels: the hand's shadow joins it to the blob too) or on the
// picture's border are dropped, and a corner hidden under the hand is put back where the sides
// seen beside it, carried on, cross. None when no corner of the blob lies near skin.
std::vector<DocumentQuad> DocumentFinder::handFreeOutlines(const std::vector<cv::Point>& blob, int near) const {
  std::vector<cv::Point> poly;
  cv::approxPolyDP(blob, poly, 0.01 * cv::arcLength(blob, true), true);
  const int n = static_cast<int>(poly.size());
  if (n < 4) return {};
  const int w = skin_.cols, h = skin_.rows;
  auto onSkin = [&](cv::Point p) {
    for (int y = std::max(0, p.y - near); y <= std::min(h - 1, p.y + near); ++y) {
      const uchar* k = skin_.ptr<uchar>(y);
      for (int x = std::max(0, p.x - near); x <= std::min(w - 1, p.x + near); ++x)
        if (k[x] != 0) return true;
    }
    return false;
  };
  std::vector<char> hidden(n);
  int onHand = 0, kept = 0, first = -1;
  for (int i = 0; i < n; ++i) {
    const cv::Point p = poly[i];
    const bool skin = onSkin(p);
    hidden[i] = skin || p.x <= 1 || p.y <= 1 || p.x >= w - 2 || p.y >= h - 2;
    onHand += skin;
    if (!hidden[i]) {
      ++kept;
      if (first < 0) first = i;
    }
  }
  if (onHand == 0 || kept < 3) return {};
  // Where the lines through the edges a0->a1 and b0->b1, carried on past a1 and back before b0,
  // cross at a clear angle inside the picture.
  const float sinMin = std::sin(25.0f * static_cast<float>(CV_PI) / 180.0f);
  auto crossing = [&](cv::Point a0, cv::Point a1, cv::Point b0, cv::Point b1) -> std::optional<cv::Point2f> {
    const cv::Point2f da(a1 - a0), db(b1 - b0);
    const float la = std::hypot(da.x, da.y), lb = std::hypot(db.x, db.y);
    if (la < 1 || lb < 1) return std::nullopt;
    const Line before{cv::Point2f(a1), da * (1.0f / la)}, after{cv::Point2f(b0), db * (1.0f / lb)};
    if (std::abs(before.dir.x * after.dir.y - before.dir.y * after.dir.x) < sinMin) return std::nullopt;
    const auto corner = intersect(before, after);
    if (!corner || (*corner - before.point).dot(before.dir) < 0 || (after.point - *corner).dot(after.dir) < 0 ||
        corner->x < 0 || corner->y < 0 || corner->x > w - 1 || corner->y > h - 1)
      return std::nullopt;
    return corner;
  };
  // Each run of dropped corners, after the kept corner at its start: the corner under the hand
  // where the sides before and after the run cross, or where one of them crosses the stretch
  // of the other's neighbour that reaches under the hand (the visible end of a side the hand
  // covers the rest of).
  struct Run {
    int at;
    std::array<std::optional<cv::Point2f>, 3> corner;
  };
  std::vector<Run> runs;
  for (int k = 0; k < n; ++k) {
    const int i = (first + k) % n, next = (i + 1) % n;
    if (hidden[i] || !hidden[next]) continue;
    int last = next;
    while (hidden[(last + 1) % n]) last = (last + 1) % n;
    const int q = (last + 1) % n;
    const cv::Point prev = poly[(i + n - 1) % n], after = poly[(q + 1) % n];
    runs.push_back(Run{i,
                       {crossing(prev, poly[i], poly[q], after), crossing(prev, poly[i], poly[last], poly[q]),
                        crossing(poly[i], poly[next], poly[q], after)}});
  }
  std::vector<DocumentQuad> outlines;
  // choice -1: at every run the crossing of the sides beside it; else at run choice / 2 a
  // crossing with a visible end (corner 1 + choice % 2), at the others the sides' crossing.
  for (int choice = -1; choice < 2 * static_cast<int>(runs.size()); ++choice) {
    const int chosenRun = choice < 0 ? -1 : choice / 2, chosen = choice < 0 ? 0 : 1 + choice % 2;
    if (chosenRun >= 0 && !runs[chosenRun].corner[chosen]) continue;
    std::vector<cv::Point2f> free;
    size_t r = 0;
    for (int k = 0; k < n; ++k) {
      const int i = (first + k) % n;
      if (hidden[i]) continue;
      free.emplace_back(poly[i]);
      if (r < runs.size() && runs[r].at == i) {
        const auto& corner = runs[r].corner[static_cast<int>(r) == chosenRun ? chosen : 0];
        if (corner) free.push_back(*corner);
        ++r;
      }
    }
    std::vector<cv::Point2f> hull;
    cv::convexHull(free, hull);
    std::vector<cv::Point> rounded;
    for (const auto& p : hull) rounded.emplace_back(cvRound(p.x), cvRound(p.y));
    double eps = 0.008 * cv::arcLength(rounded, true);
    std::vector<cv::Point> approx = rounded;
    while (approx.size() > 14) {
      cv::approxPolyDP(rounded, approx, eps, true);
      eps *= 1.5;
    }
    const auto quad = largestQuad(approx);
    const double hullArea = cv::contourArea(approx);
    if (quad && hullArea > 0 && std::abs(signedArea(*quad)) >= 0.8 * hullArea) outlines.push_back(*quad);
  }
  return outlines;
}

// A hand over one side of a pale page on a pale stage leaves too little of that side, and the
// masks without skin cut the page's blob where the fingers lie: the outlines of the blobs with
// the hand taken out, and the outlines turned down so far, are checked once more with the side
// under the fingers judged beside them. Only when no outline passed: a page found otherwise is
// left as it is. Only on a smooth stage, and only outlines of a fair size: a busy stage's
// pattern and a photo's print close small outlines of their own that the hand taken out leaves
// standing.
std::optional<DocumentFinder::Candidate> DocumentFinder::underHand() {
  if (small_.channels() != 3 || edge_ >= kEdgeGradient || cv::countNonZero(skin_) == 0)
    return std::nullopt;
  const double minArea = static_cast<double>(luma_.rows) * luma_.cols * kMinAreaShare;
  std::vector<DocumentQuad> rough;
  for (const auto& blob : blobs_)
    for (const int near : {2, 6})
      for (const auto& q : handFreeOutlines(blob, near)) rough.push_back(q);
  for (const auto& [q, result] : checked_)
    if (!result) rough.push_back(q);
  std::optional<Candidate> best;
  double bestScore = 0;
  for (size_t i = 0; i < rough.size(); ++i) {
    const auto earlier = rough.begin() + static_cast<std::ptrdiff_t>(i);
    if (std::find(rough.begin(), earlier, rough[i]) != earlier) continue;
    const auto c = checkOutline(rough[i], minArea, true);
    if (!c || c->area < kSureAreaShare * luma_.total() ||
        (c->support < 0.8 && stageLikeness(c->quad) > 0.45) ||
        isStagePatch(c->quad, 2) || isStageStrip(c->quad))
      continue;
    const double score = c->area * std::pow(c->support, 4);
    if (score > bestScore) {
      bestScore = score;
      best = c;
    }
  }
  return best;
}

// Outlines of a mask after a wide opening, which cuts a document off the spots and stripes of
// a busy backdrop that touch it.
void DocumentFinder::collectOpened(const cv::Mat& mask, std::vector<Candidate>& out) {
  static const BinaryOpening wide(cv::getStructuringElement(cv::MORPH_ELLIPSE, {21, 21}));
  cv::Mat opened;
  wide.apply(mask, opened);
  collect(opened, false, out);
}

// The pixels of the reduced copy (smoothed over 3 x 3) whose colours the stage along the
// picture's rim hardly has: a cloth's or a wood's pattern repeats its few colours all over the
// stage, while a document's paper, band or print brings others.
const cv::Mat& DocumentFinder::foreignColours() {
  if (foreignKnown_) return foreign_;
  foreignKnown_ = true;
  const int w = small_.cols, h = small_.rows;
  const int rim = std::max(4, std::min(w, h) / 20);
  cv::Mat smooth;
  cv::blur(small_, smooth, {3, 3});
  std::vector<int> rimCount(kColourBins, 0);
  int rimTotal = 0;
  for (int y = 0; y < h; ++y) {
    const uchar* px = smooth.ptr<uchar>(y);
    auto count = [&](int from, int to) {
      for (int x = from; x < to; ++x) ++rimCount[colourBin(px + 3 * x)];
      rimTotal += std::max(0, to - from);
    };
    if (y < rim || y >= h - rim) {
      count(0, w);
    } else {
      // The rim's two stretches of the row (which meet when the picture is narrow).
      count(0, std::min(rim, w));
      count(std::max(rim, w - rim), w);
    }
  }
  // A colour counts as the stage's when it or a colour one level away in each channel is
  // common along the rim (light and noise shift the stage's colours a little).
  const double rare = kRareStageColour * rimTotal;
  const auto around = withNeighbourColours(rimCount);
  std::vector<uint8_t> foreign(kColourBins);
  for (size_t b = 0; b < foreign.size(); ++b) foreign[b] = around[b] < rare ? 255 : 0;
  paintByColour(smooth, foreign, foreign_);
  return foreign_;
}

// Among several documents on a busy stage: the regions whose colours the stage along the
// picture's rim hardly has, even where a document's outline is lost among the stripes in every
// other mask.
void DocumentFinder::collectForeignColours(const cv::Mat& notSkin, std::vector<Candidate>& out) {
  if (small_.channels() != 3 || edge_ < kEdgeGradient) return;
  cv::Mat mask = foreignColours() & notSkin;
  cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, {5, 5}));
  cv::morphologyEx(mask, mask, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, {7, 7}));
  collect(mask, false, out);
}

std::vector<DocumentFinder::Candidate> DocumentFinder::candidates(bool mainOnly) {
  mainOnly_ = mainOnly;
  wholeSides_ = !mainOnly;
  std::vector<Candidate> found;
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, {3, 3});
  // Cuts the thin links between a document and bright threads or grain around it.
  const cv::Mat opening = cv::getStructuringElement(cv::MORPH_RECT, {7, 7});
  cv::Mat mask;
  // Bright things against a darker stage.
  cv::Mat notSkin;
  cv::bitwise_not(skin_, notSkin);
  cv::threshold(luma_, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  mask &= notSkin;
  cv::morphologyEx(mask, mask, cv::MORPH_OPEN, opening);
  collect(mask, false, found);
  // (Darker things against a bright stage, photos and cards on white, are found by their
  // straight edges below.)
  // White, colourless paper against coloured things (cloth, wood, skin).
  cv::Mat paper;
  cv::subtract(luma_, chroma_, paper);
  cv::threshold(paper, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  mask &= notSkin;
  // Among several documents on a busy stage, also as it is: the opening that cuts paper off
  // the threads and grain around it also breaks up documents whose light parts are thin (a
  // card's ground between its band, picture and lines of print, a photo's white border).
  if (!mainOnly && edge_ >= kEdgeGradient) collect(mask, false, found);
  cv::morphologyEx(mask, mask, cv::MORPH_OPEN, opening);
  collect(mask, false, found);
  // Things that differ from the stage around them: brighter, or of another colour.
  const cv::Mat stageLuma = stageSurface(luma_);
  const cv::Mat stageChroma = stageSurface(chroma_);
  cv::Mat brighter, coloured;
  cv::subtract(luma_, stageLuma, brighter);
  cv::absdiff(chroma_, stageChroma, coloured);
  cv::threshold(brighter, brighter, 14, 255, cv::THRESH_BINARY);
  // On a smooth stage even a slight tint (cream paper on a grey desk) sets a document apart;
  // a busy stage's own colours need a clear difference.
  const double colourStep = edge_ < 0.6f * kEdgeGradient ? 6 : 22;
  cv::threshold(coloured, coloured, colourStep, 255, cv::THRESH_BINARY);
  cv::bitwise_or(brighter, coloured, mask);
  mask &= notSkin;
  cv::morphologyEx(mask, mask, cv::MORPH_OPEN, opening);
  collect(mask, false, found);
  // For the main document, the same with the links to spots of a busy backdrop cut (among
  // several documents this loses more outlines than it gains).
  if (mainOnly) collectOpened(mask, found);
  // Brighter than the stage and not coloured: paper, without the hand holding it.
  cv::bitwise_not(coloured, coloured);
  cv::bitwise_and(brighter, coloured, mask);
  cv::morphologyEx(mask, mask, cv::MORPH_OPEN, opening);
  collect(mask, false, found);
  // Edges: the outline of an edge blob (a document with busy content), and the regions that
  // edges close off (a plain document on a busy stage).
  cv::Mat edges(luma_.size(), CV_8U);
  for (int y = 0; y < edges.rows; ++y) {
    const float* g2 = gradMag2_.ptr<float>(y);
    uchar* e = edges.ptr<uchar>(y);
    for (int x = 0; x < edges.cols; ++x) e[x] = g2[x] > kEdgeGradient * kEdgeGradient ? 255 : 0;
  }
  cv::morphologyEx(edges, mask, cv::MORPH_CLOSE, kernel);
  collect(mask, false, found);
  // The same blobs filled, without skin and without the thin edges of shadows and grain.
  {
    // Wider closing first: a faint stretch of a document's rim must not leave the blob open.
    cv::Mat bridged;
    cv::dilate(edges, bridged, cv::getStructuringElement(cv::MORPH_RECT, {5, 5}));
    std::vector<std::vector<cv::Point>> blobs;
    cv::findContours(bridged, blobs, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    cv::Mat filled = cv::Mat::zeros(mask.size(), CV_8U);
    cv::drawContours(filled, blobs, -1, cv::Scalar(255), cv::FILLED);
    cv::erode(filled, filled, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
    filled &= notSkin;
    cv::morphologyEx(filled, filled, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, {11, 11}));
    collect(filled, false, found);
    // A wide soft edge (a cast shadow's rim) touching the document stays joined to it above;
    // a wider opening cuts it off.
    collectOpened(filled, found);
  }
  cv::bitwise_not(edges, mask);
  collect(mask, true, found);
  if (!mainOnly) collectForeignColours(notSkin, found);
  // On a smooth stage: documents of another tint than the stage's, in light or shade, even where
  // they are no brighter and no more colourful (a pale card, whose print alone the other cues
  // find).
  if (small_.channels() == 3 && edge_ < kBusyGradient) {
    cv::Mat smooth;
    cv::GaussianBlur(small_, smooth, {5, 5}, 0);
    tintedUnlikeStage(smooth, kStageTint, mask);
    mask &= notSkin;
    cv::morphologyEx(mask, mask, cv::MORPH_OPEN, opening);
    collect(mask, false, found);
    // A pale card's rim is faint beside its print: the refinement above may move a side in onto
    // the ends of its lines of print or the rim of its picture. The blob of its tint follows the
    // card's own rim, and its outline is also taken as it is, only fitted to the edges within
    // a pixel or two.
    std::vector<std::vector<cv::Point>> blobs;
    cv::findContours(mask, blobs, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    const double minArea = static_cast<double>(luma_.total()) * kMinAreaShare;
    const GreySampler grey(luma_);
    // Share of the side a->b along which a clear step of colour leads out onto the stage: the
    // pixel beyond it has the stage's tint and about its brightness (a side cut across a
    // document, where a part of it of the stage's tint stops the blob, leads onto paper or print).
    // For the main document the step from the blob's tint onto the stage's counts too: a pale
    // card may differ from the stage by less than a clear step of one channel.
    auto stageStepShare = [&](cv::Point2f a, cv::Point2f b) {
      const cv::Point2f d = b - a;
      const float len = std::hypot(d.x, d.y);
      if (len < 1) return 0.0;
      const cv::Point2f t = d * (1.0f / len), n(t.y, -t.x);
      const int samples = std::max(4, static_cast<int>(len * 0.92f));
      int steps = 0;
      for (int k = 0; k < samples; ++k) {
        const cv::Point2f at = a + t * ((0.04f + 0.92f * (k + 0.5f) / samples) * len);
        const cv::Point2f out = at + n * 2.0f;
        const int x = cvRound(out.x), y = cvRound(out.y);
        if (x < 0 || y < 0 || x >= mask.cols || y >= mask.rows || mask.ptr<uchar>(y)[x] != 0 ||
            std::abs(luma_.ptr<uchar>(y)[x] - stageLuma.ptr<uchar>(y)[x]) > 14)
          continue;
        if (mainOnly) {
          const cv::Point2f in = at - n * 2.0f;
          const int xi = cvRound(in.x), yi = cvRound(in.y);
          if (xi >= 0 && yi >= 0 && xi < mask.cols && yi < mask.rows && mask.ptr<uchar>(yi)[xi] != 0) {
            ++steps;
            continue;
          }
        }
        steps += colourStepAt(at, n) >= kColourStep;
      }
      return static_cast<double>(steps) / samples;
    };
    for (const auto& blob : blobs) {
      if (cv::contourArea(blob) < minArea) continue;
      std::vector<cv::Point> hull, poly;
      cv::convexHull(blob, hull);
      const auto rough = hullQuad(hull, poly);
      if (!rough || std::abs(signedArea(*rough)) < 0.9 * cv::contourArea(hull)) continue;
      const DocumentQuad q = refineQuad(grey, *rough, 2, 2.0f);
      if (!isConvexClockwise(q) || !isPlausible(q, 10.0) || !isNearlySquare(q)) continue;
      const double area = std::abs(signedArea(q));
      // A side of a pale card may differ from the stage in hue only, with hardly an edge of
      // brightness or colourfulness: there a clear step of colour out onto the stage counts as
      // an edge (as along a card's band, see acrossBand).
      double support = 0, weakest = 1;
      for (int i = 0; i < 4; ++i) {
        const EdgeCounts c = sideCounts(q[i], q[(i + 1) % 4]);
        const double edge =
            c.samples ? static_cast<double>(std::max(c.rising, c.falling)) / c.samples : 0.0;
        const double side = std::max(edge, stageStepShare(q[i], q[(i + 1) % 4]));
        support += side / 4;
        weakest = std::min(weakest, side);
      }
      if (weakest < kMinSideSupport) support = 0;
      if (area >= minArea && support >= kMinSupport && beyondCorners(q) <= 0.75)
        found.push_back({q, area, support});
    }
  }
  // Straight edges closing an outline at its corners: a page whose rim is faint in places, or
  // that a shadow or a busy backdrop joins to its surroundings in every mask above.
  {
    const double minArea = static_cast<double>(luma_.rows) * luma_.cols * kMinAreaShare;
    // For the main document, the peaks of a busy stage's stripes are passed over to reach the
    // document's shorter sides; the multiple search looks at the strongest peaks only.
    LineQuadFinder lines(gradX_, gradY_, gradMag2_, edge_, 0.05 * std::min(luma_.rows, luma_.cols),
                         mainOnly ? 256 : 0);
    // Among several documents more of them are looked at: on a busy stage the stage's stripes
    // close many outlines too, and on a smooth one documents lying close together or joined by a
    // shadow are often found by their straight edges alone. In colour a few more follow, each
    // unlike those before it: a document's edges found as pairs of lines a pixel apart close its
    // outline many times over, and the best places may all go to one document.
    const int best = mainOnly ? 6 : 9;
    const bool more = !mainOnly && small_.channels() == 3;
    const auto outlines = lines.outlines(best, mainOnly ? skin_ : cv::Mat(), more ? kMoreLineOutlines : 0);
    for (size_t i = 0; i < outlines.size(); ++i) {
      const DocumentQuad& rough = outlines[i];
      const bool further = static_cast<int>(i) >= best;
      if (std::abs(signedArea(rough)) < minArea) continue;
      // One further outline that another cue has already given is not checked again.
      if (further &&
          std::any_of(found.begin(), found.end(), [&](const Candidate& k) { return jaccard(k.quad, rough) > 0.95; }))
        continue;
      // The corners of a cloth's checks are where stripes cross: their edges run on a little past
      // them. Small outlines need the cleanest corners.
      auto c = checkOutline(rough, minArea);
      if (!c) continue;
      const double limit = c->area < 3 * minArea ? 0.5 : 0.7;
      if (beyondCorners(c->quad) > limit) continue;
      // Past the best few, an outline must have an unbroken rim and colours of its own: there
      // outlines closed by a busy stage's stripes or by lines of print outnumber the documents'.
      if (further && (edgeSupport(c->quad, true) < kUnbrokenRim || stageLikeness(c->quad) > kStageStrip))
        continue;
      found.push_back(*c);
    }
  }

  // For the main document on a busy stage, when no outline of a fair size follows edges well so
  // far: colours the stage does not show (a photo's, whose colours turn lighter and darker than
  // the stage's all along its rim, so that neither brightness nor colourfulness sets it apart).
  const double pictureArea = static_cast<double>(luma_.rows) * luma_.cols;
  auto sure = [&](const Candidate& c) {
    return c.support >= kSureSupport && c.area >= kSureAreaShare * pictureArea;
  };
  if (mainOnly && small_.channels() == 3 && edge_ >= kBusyGradient &&
      std::none_of(found.begin(), found.end(), sure)) {
    unlikeStage(small_, mask);
    mask &= notSkin;
    // Closed (the parts of the photo in the stage's colours), then opened (spots of the stage);
    // the two erosions in the middle as one twice as wide.
    cv::dilate(mask, mask, opening);
    cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, {13, 13}));
    cv::dilate(mask, mask, opening);
    collect(mask, false, found);
  }

  // One entry per document: of near-identical outlines keep the best supported.
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.support > b.support; });
  std::vector<Candidate> unique;
  for (const auto& c : found) {
    bool dup = false;
    for (const auto& u : unique)
      if (jaccard(c.quad, u.quad) > 0.97) dup = true;
    if (!dup) unique.push_back(c);
  }
  // An outline whose sides follow edges only in part, around a patch of the same colours as
  // the stage around it, is cut out of the stage's own pattern by its stripes and shadows.
  // For the main document on a smooth stage such an outline is only set aside: a pale card on
  // a white desk has the desk's colours and faint sides (see findOne).
  setAside_.clear();
  std::erase_if(unique, [&](const Candidate& c) {
    if (c.support >= 0.8 || stageLikeness(c.quad) <= 0.45) return false;
    if (mainOnly && edge_ < kBusyGradient) setAside_.push_back(c);
    return true;
  });
  return unique;
}

DocumentQuad DocumentFinder::toFullSize(const DocumentQuad& reduced, const cv::Mat& picture) const {
  DocumentQuad q;
  // A reduced pixel is the mean of the full-size pixels o and o + 1 of its block.
  const float f = static_cast<float>(factor_);
  const float centre = factor_ > 1 ? static_cast<float>(std::max(0, factor_ / 2 - 1)) + 0.5f : 0.0f;
  for (int i = 0; i < 4; ++i) q[i] = reduced[i] * f + cv::Point2f(centre, centre);
  if (factor_ > 1) {
    const GreySampler grey(picture);
    q = refineQuad(grey, q, static_cast<int>(std::ceil(1.5 * factor_)) + 2, 3.0f);
    q = refineQuad(grey, q, 3, 3.0f);
  }
  return canonicalOrder(q);
}

// A corner of print that every mask leaves out (skin-coloured, or of the stage's colours) cuts
// the document's blob along a line across that corner: its outline then has a diagonal side
// there, and the two sides beside it run along the document's own, only short. The document's
// side lost there is about parallel to the one opposite it (a document is seen nearly square
// on) and starts at one end of the diagonal, at the document's corner; carried on to the line of
// the side beside the other end, it puts back the corner cut off. Gives the outline with that
// corner back, moved onto the edges near it, when a side meets its neighbours as a cut does (at
// a sharp angle at the document's corner and a blunt one at the other end), the outline grows by
// a fair part, its sides follow edges at least as well as the cut one's (both polarities
// counting on a busy stage, as the ranking counts them; a little less well will do when the cut
// runs along the hand holding the document) and it is no patch or strip of the stage
// (on a busy stage, neither is what it adds).
std::optional<DocumentFinder::Candidate> DocumentFinder::cutCornerRestored(const Candidate& cut) const {
  const DocumentQuad& q = cut.quad;
  auto unit = [](cv::Point2f v) { return v * (1.0f / std::max(1e-3f, std::hypot(v.x, v.y))); };
  // Interior angle at corner k, in degrees.
  auto angle = [&](int k) {
    const cv::Point2f u = unit(q[(k + 3) % 4] - q[k]), v = unit(q[(k + 1) % 4] - q[k]);
    return std::acos(std::clamp(u.dot(v), -1.0f, 1.0f)) * 180.0 / CV_PI;
  };
  const bool busy = edge_ >= kEdgeGradient;
  auto support = [&](const DocumentQuad& g) { return busy ? edgeSupport(g, true) : edgeSupport(g); };
  const double cutSupport = busy ? edgeSupport(q, true) : cut.support;
  const double minArea = static_cast<double>(luma_.rows) * luma_.cols * kMinAreaShare;
  const GreySampler grey(luma_);
  std::optional<Candidate> best;
  double bestScore = cut.area * std::pow(cutSupport, 4);
  // Whether skin lies just outside side i along a fair share of it.
  auto handBeyond = [&](int i) {
    constexpr int kSamples = 20;
    const cv::Point2f a = q[i], d = q[(i + 1) % 4] - q[i];
    const cv::Point2f t = unit(d), n(t.y, -t.x);
    int onSkin = 0;
    for (int k = 0; k < kSamples; ++k) {
      const cv::Point2f p = a + d * (0.1f + 0.8f * (k + 0.5f) / kSamples) + n * 3.0f;
      const int x = cvRound(p.x), y = cvRound(p.y);
      if (x >= 0 && y >= 0 && x < skin_.cols && y < skin_.rows && skin_.ptr<uchar>(y)[x] != 0) ++onSkin;
    }
    return onSkin >= kHandAlongCut * kSamples;
  };
  double slack = 0;
  auto consider = [&](const DocumentQuad& rough) {
    auto c = checkOutline(rough, minArea);
    if (!c || isNearTriangle(c->quad) || c->area < kCutCornerGrowth * cut.area ||
        overlapOfSmaller(cut.quad, c->quad) < 0.95)
      return;
    const double s = support(c->quad);
    const double score = c->area * std::pow(s, 4);
    if (s < cutSupport - slack || score <= bestScore) return;
    if (isStagePatch(c->quad, 2) || isStageStrip(c->quad) || (busy && strayLikeness(c->quad, cut.quad) >= kStageStrip))
      return;
    best = c;
    bestScore = score;
  };
  for (int i = 0; i < 4; ++i) {
    // The document's corner is the end with the sharp angle, where the cut leaves its side; at
    // the other end the cut meets the document's side beside it bluntly.
    const double first = angle(i), second = angle((i + 1) % 4);
    if ((first < 90) == (second < 90) || std::abs(first - second) < 2 * kCutCornerSkew) continue;
    const int kept = first < 90 ? i : (i + 1) % 4, moved = first < 90 ? (i + 1) % 4 : i;
    const int far = first < 90 ? (i + 2) % 4 : (i + 3) % 4;  // the other end of the side carried on
    const cv::Point2f out = unit(q[moved] - q[far]);
    const cv::Point2f along = unit(q[(i + 3) % 4] - q[(i + 2) % 4]);  // the side opposite the cut
    const auto corner = intersect(Line{q[far], out}, Line{q[kept], along});
    if (!corner || (*corner - q[moved]).dot(out) < 2.0f || corner->x < 0 || corner->y < 0 ||
        corner->x > luma_.cols - 1 || corner->y > luma_.rows - 1)
      continue;
    DocumentQuad rough = q;
    rough[moved] = *corner;
    slack = handBeyond(i) ? kHandCutSlack : 0.0;
    consider(rough);
    // The side put back (side i) is only about parallel to the one opposite, and the sharp end of
    // the cut may lie a little past the corner: the side is also looked for wider than the
    // checks look.
    const cv::Point2f a = rough[i], b = rough[(i + 1) % 4];
    const int radius = std::clamp(static_cast<int>(0.08f * std::hypot(b.x - a.x, b.y - a.y)), 6, 16);
    if (const auto fitted = fitSide(grey, a, b, radius, 2.0f)) {
      const auto p = intersect(Line{rough[(i + 3) % 4], unit(a - rough[(i + 3) % 4])}, *fitted);
      const auto r = intersect(*fitted, Line{rough[(i + 2) % 4], unit(b - rough[(i + 2) % 4])});
      if (p && r) {
        rough[i] = *p;
        rough[(i + 1) % 4] = *r;
        consider(rough);
      }
    }
  }
  return best;
}

// On a busy stage a corner of a photo's print in the stage's colours may be cut off so far that
// the diagonal left hardly follows an edge: the outline fails its check, and no outline passes.
// The outlines that failed are then looked at once more with such a corner put back, and the
// best of them is kept when its sides follow edges well (both polarities counting).
std::optional<DocumentFinder::Candidate> DocumentFinder::cutCornerOfFailed() const {
  if (edge_ < kEdgeGradient) return std::nullopt;
  const double minArea = static_cast<double>(luma_.rows) * luma_.cols * kMinAreaShare;
  const GreySampler grey(luma_);
  std::optional<Candidate> best;
  for (const auto& [rough, result] : checked_) {
    if (result) continue;
    DocumentQuad q = refineQuad(grey, rough, 6, 2.0f);
    q = refineQuad(grey, q, 2, 2.0f);
    if (!isConvexClockwise(q) || !isPlausible(q, 10.0)) continue;
    const double area = std::abs(signedArea(q));
    if (area < minArea) continue;
    const auto restored = cutCornerRestored(Candidate{q, area, edgeSupport(q)});
    if (!restored || edgeSupport(restored->quad, true) < kFailedCutSupport) continue;
    if (!best || restored->area * std::pow(restored->support, 4) > best->area * std::pow(best->support, 4))
      best = restored;
  }
  return best;
}

// A photo printed with a border of plain paper all round, on a busy stage, is often found by
// its print alone: the print's edge is strong and unbroken, while the paper's rim is broken up
// where the grain or the cloth beside it is as light. The border shows as a band of one colour,
// of one width all round, between the print's sides and parallel edges further out. Gives the
// outline moved out over such a band when each of its sides follows edges well, the band has
// one colour on all four sides and what it adds does not look like the stage.
std::optional<DocumentFinder::Candidate> DocumentFinder::borderAround(const Candidate& print) const {
  constexpr double kBorderSideSupport = 0.8;
  constexpr double kBorderWidthShare = 0.1;  // of the shortest side
  constexpr int kBorderColourStep = 12;      // colourfulness between the band's four sides
  constexpr double kBorderLight = 0.8;       // least brightness of the band's darkest side to its lightest
  if (edge_ < kEdgeGradient) return std::nullopt;
  const DocumentQuad& q = print.quad;
  std::array<cv::Point2f, 4> dir, out;
  float shortest = std::numeric_limits<float>::max();
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f d = q[(i + 1) % 4] - q[i];
    const float len = std::hypot(d.x, d.y);
    if (len < 8) return std::nullopt;
    shortest = std::min(shortest, len);
    dir[i] = d * (1.0f / len);
    out[i] = cv::Point2f(dir[i].y, -dir[i].x);
  }
  // The outline with every side moved out by d.
  auto moved = [&](float d) -> std::optional<DocumentQuad> {
    DocumentQuad m;
    for (int i = 0; i < 4; ++i) {
      const int p = (i + 3) % 4;
      const auto c = intersect(Line{q[p] + out[p] * d, dir[p]}, Line{q[i] + out[i] * d, dir[i]});
      if (!c || c->x < 1 || c->y < 1 || c->x > gradX_.cols - 2 || c->y > gradX_.rows - 2) return std::nullopt;
      m[i] = *c;
    }
    return m;
  };
  // The border's outer rim: the strongest line all round within reach, with the sides following
  // edges there and the band inside it even along each side and of one colour all round (its
  // brightness may fall off towards one side with the light).
  const int maxStep = static_cast<int>(kBorderWidthShare * shortest);
  double bestStrength = 0;
  std::optional<DocumentQuad> best;
  for (int step = 3; step <= maxStep; ++step) {
    const auto m = moved(static_cast<float>(step));
    if (!m) break;
    double strength = 0;
    for (int i = 0; i < 4; ++i) strength += segmentStrength((*m)[i], (*m)[(i + 1) % 4]);
    if (strength <= bestStrength) continue;
    bool sides = true;
    for (int i = 0; i < 4 && sides; ++i)
      sides = segmentSupport((*m)[i], (*m)[(i + 1) % 4], 0.04f, 0.96f, false, kEdgeGradient, kBorderSideSupport) >=
              kBorderSideSupport;
    if (!sides) continue;
    const auto mid = moved(0.5f * step);
    if (!mid) continue;
    int lowL = 255, highL = 0, lowC = 255, highC = 0;
    bool plain = true;
    for (int i = 0; i < 4 && plain; ++i) {
      const cv::Point2f a = (*mid)[i], b = (*mid)[(i + 1) % 4];
      int n = 0;
      const auto& strip = stripSamples(a, b, n);
      if (strip.empty() || !isPlainStrip(a, b)) {
        plain = false;
        break;
      }
      int sl = 0, sc = 0;
      for (const auto& x : strip) {
        sl += x.luma;
        sc += x.chroma;
      }
      const int l = sl / static_cast<int>(strip.size()), c = sc / static_cast<int>(strip.size());
      lowL = std::min(lowL, l);
      highL = std::max(highL, l);
      lowC = std::min(lowC, c);
      highC = std::max(highC, c);
    }
    if (!plain || kBorderLight * highL > lowL || highC - lowC > kBorderColourStep) continue;
    bestStrength = strength;
    best = m;
  }
  if (!best) return std::nullopt;
  const GreySampler grey(luma_);
  const DocumentQuad r = refineQuad(grey, *best, 2, 2.0f);
  if (!isConvexClockwise(r) || overlapOfSmaller(q, r) < 0.97) return std::nullopt;
  const double support = edgeSupport(r, true);
  if (support < edgeSupport(q, true) - 0.05 || isStagePatch(r, 2) || isStageStrip(r) ||
      strayLikeness(r, q) >= kStageStrip)
    return std::nullopt;
  return Candidate{r, std::abs(signedArea(r)), edgeSupport(r)};
}

std::optional<DocumentQuad> DocumentFinder::findOne(const cv::Mat& picture) {
  if (std::min(picture.cols, picture.rows) < kSmallestPicture) return std::nullopt;
  prepare(picture);
  keepSkinOnDocuments();
  const auto all = candidates(true);
  // The main document is the large one whose sides follow edges best: a page before the
  // picture printed on it, a page before the outline of a check pattern around it.
  // Here a photo's unbroken rim counts whichever way its colours turn.
  std::vector<std::pair<double, const Candidate*>> ranked;
  for (const auto& c : all) {
    // Only a busy stage counts both polarities: elsewhere the check's support stands.
    const double support = edge_ >= kEdgeGradient ? edgeSupport(c.quad, true) : c.support;
    ranked.emplace_back(c.area * std::pow(support, 4), &c);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  // On a busy stage the stripes of a cloth close outlines of their own, whose sides follow edges
  // all along: one that holds mostly what lies around it is a patch of the stage, however well
  // its sides follow edges (a document, even a photo, differs from what it lies on); so is a
  // strip between two stripes, whose sides run on past its corners, with a less telling mix.
  // A near-triangle is no document's outline either.
  // An outline may also hold the document and a strip of the stage beside it, its sides along
  // the stage's stripes or grain: the document's own outline inside, whose sides follow edges
  // about as well, then leaves out only what looks like the stage around (as among several
  // documents).
  auto takesInStage = [&](const Candidate& outer) {
    if (edge_ < kEdgeGradient) return false;
    // A card's coloured band along one side may have the stage's colours: an outline that
    // carries the inner one across an even strip holds the card's band.
    const std::vector<Candidate> across{outer};
    for (const auto& inner : all) {
      if (inner.area < 0.5 * outer.area || inner.area > 0.97 * outer.area || inner.support < outer.support - 0.1 ||
          overlapOfSmaller(inner.quad, outer.quad) < 0.75 || isNearTriangle(inner.quad))
        continue;
      if (widening(inner, across, true)) continue;
      if (strayLikeness(outer.quad, inner.quad) >= kStageStrip) return true;
    }
    return false;
  };
  const Candidate* best = nullptr;
  for (const auto& [score, c] : ranked) {
    if (isNearTriangle(c->quad) || isStagePatch(c->quad, 2) || isStageStrip(c->quad) || takesInStage(*c))
      continue;
    best = c;
    break;
  }
  if (!best) {
    if (const auto held = underHand()) return toFullSize(held->quad, picture);
    // Last, on a smooth stage: the best of the outlines set aside as patches of the stage (a
    // pale card on a white desk, with the desk's colours and faint sides).
    const Candidate* pale = nullptr;
    for (const auto& c : setAside_)
      if (!isNearTriangle(c.quad) &&
          (!pale || c.area * std::pow(c.support, 4) > pale->area * std::pow(pale->support, 4)))
        pale = &c;
    if (pale) return toFullSize(pale->quad, picture);
    if (const auto restored = cutCornerOfFailed()) return toFullSize(restored->quad, picture);
    return std::nullopt;
  }
  if (const Candidate* wider = widening(*best, all); wider && !isNearTriangle(wider->quad) && !takesInStage(*wider))
    best = wider;
  // A corner of the document cut off along its print is put back.
  const std::optional<Candidate> restored = cutCornerRestored(*best);
  if (restored) best = &*restored;
  const std::optional<Candidate> bordered = borderAround(*best);
  if (bordered) best = &*bordered;
  // A photo on a busy stage found only as a small patch at one of its corners (no outline of a
  // fair size follows edges well) is grown along its rim.
  const double pictureArea = static_cast<double>(luma_.rows) * luma_.cols;
  const bool sureFound = std::any_of(all.begin(), all.end(), [&](const Candidate& c) {
    return c.support >= kSureSupport && c.area >= kSureAreaShare * pictureArea;
  });
  if (!sureFound && best->area < kSureAreaShare * pictureArea && edge_ >= kBusyGradient &&
      small_.channels() == 3) {
    if (const auto grown = grownCornerPatch(best->quad)) return toFullSize(*grown, picture);
  }
  // A card stopped at the inner edge of its band takes the outline carried on over the band (as
  // among several documents): the band may have the stage's colours, or too faint a rim on a
  // busy stage for any mask to hold it.
  return toFullSize(acrossBand(best->quad), picture);
}

// Whether the side a->b lies along a side of an outline that overlaps neither inner nor outer
// (both of its ends within tol of that side's line, and the two sides overlapping along it).
bool DocumentFinder::endsAtNeighbour(cv::Point2f a, cv::Point2f b, const Candidate& inner, const Candidate& outer,
                                     const std::vector<Candidate>& all, float tol) {
  for (const auto& k : all) {
    if (&k == &inner || &k == &outer || overlapOfSmaller(k.quad, inner.quad) > 0.1 ||
        overlapOfSmaller(k.quad, outer.quad) > 0.1)
      continue;
    for (int s = 0; s < 4; ++s) {
      const cv::Point2f p = k.quad[s], d = k.quad[(s + 1) % 4] - p;
      const float len = std::hypot(d.x, d.y);
      if (len < 1) continue;
      const cv::Point2f t = d * (1.0f / len);
      auto off = [&](cv::Point2f x) { const cv::Point2f r = x - p; return std::abs(r.x * t.y - r.y * t.x); };
      if (off(a) > tol || off(b) > tol) continue;
      const float ta = (a - p).dot(t), tb = (b - p).dot(t);
      if (std::max(ta, tb) > 0 && std::min(ta, tb) < len) return true;
    }
  }
  return false;
}

// A card's coloured band along one side has a strong inner edge: the outline that stops there
// follows edges better than the card's own, whose side along the band may be faint. Gives the
// outline that carries inner on across one side, along both neighbouring sides, to a parallel
// edge further out (the card's), when its sides still follow edges well.
const DocumentFinder::Candidate* DocumentFinder::widening(const Candidate& inner,
                                                         const std::vector<Candidate>& all,
                                                         bool evenBandOnly) const {
  const float tol = std::max(2.0f, 0.03f * static_cast<float>(std::sqrt(inner.area)));
  auto near = [&](cv::Point2f a, cv::Point2f b) { return std::hypot(a.x - b.x, a.y - b.y) <= tol; };
  // Distance of p from the line through a and b, and how far along it p lies past b.
  auto offLine = [](cv::Point2f a, cv::Point2f b, cv::Point2f p, float& past) {
    const cv::Point2f d = b - a;
    const float len = std::max(1e-3f, std::hypot(d.x, d.y));
    const cv::Point2f t = d * (1.0f / len), r = p - b;
    past = r.dot(t);
    return std::abs(r.x * t.y - r.y * t.x);
  };
  const Candidate* found = nullptr;
  for (const auto& outer : all) {
    if (&outer == &inner || outer.area < 1.02 * inner.area || outer.area > 1.6 * inner.area) continue;
    if (outer.support < 0.75 || overlapOfSmaller(inner.quad, outer.quad) < 0.97) continue;
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        // Corners i, i+1 of outer are corners j, j+1 of inner; outer's other two corners lie
        // on inner's sides from there, carried on.
        const auto& o = outer.quad;
        const auto& n = inner.quad;
        if (!near(o[i], n[j]) || !near(o[(i + 1) % 4], n[(j + 1) % 4])) continue;
        float pastA = 0, pastB = 0;
        const float offA = offLine(n[(j + 1) % 4], n[(j + 2) % 4], o[(i + 2) % 4], pastA);
        const float offB = offLine(n[j], n[(j + 3) % 4], o[(i + 3) % 4], pastB);
        if (offA > tol || offB > tol || pastA < tol || pastB < tol) continue;
        // Among several documents on a busy stage, an outline of one of them may also run on over
        // a strip of the stage: the strip taken in must be even in colour, as a band is.
        if (evenBandOnly && !isPlainStrip((n[(j + 2) % 4] + o[(i + 2) % 4]) * 0.5f, (n[(j + 3) % 4] + o[(i + 3) % 4]) * 0.5f))
          continue;
        // Nor is it a band when it runs from the document up to the side of another one lying
        // close by, over an even stretch of the stage's ground between them.
        if (evenBandOnly && edge_ >= kEdgeGradient && endsAtNeighbour(o[(i + 2) % 4], o[(i + 3) % 4], inner, outer, all, 2 * tol) &&
            strayLikeness(outer.quad, inner.quad) >= kStageStrip)
          continue;
        if (!found || outer.support > found->support) found = &outer;
      }
    }
  }
  return found;
}

// Whether the picture has an edge across the line with the given normal at a point (within a
// pixel and a half of it), as the samples of edgeCounts see it.
bool DocumentFinder::edgeAcross(cv::Point2f at, cv::Point2f normal, float minGradient) const {
  int lastX = -1, lastY = -1;
  for (float s = -1.5f; s <= 1.5f; s += 0.75f) {
    const int x = cvRound(at.x + normal.x * s), y = cvRound(at.y + normal.y * s);
    if (x == lastX && y == lastY) continue;
    lastX = x;
    lastY = y;
    if (x < 1 || y < 1 || x >= gradX_.cols - 1 || y >= gradX_.rows - 1) continue;
    const float gx = gradX_.ptr<float>(y)[x], gy = gradY_.ptr<float>(y)[x];
    const float across = gx * normal.x + gy * normal.y;
    if (std::abs(across) >= minGradient && across * across >= 0.6f * (gx * gx + gy * gy)) return true;
  }
  return false;
}

// The largest difference in one colour channel between the two sides of a line at a point (2
// pixels either way along the normal), 0 off the picture: a card's band may differ from the stage
// it lies on in hue only, with about the same brightness and colourfulness, so that their
// gradient shows no edge.
int DocumentFinder::colourStepAt(cv::Point2f at, cv::Point2f normal) const {
  if (small_.channels() != 3) return 0;
  const cv::Point2f in = at - normal * 2.0f, out = at + normal * 2.0f;
  const int xi = cvRound(in.x), yi = cvRound(in.y), xo = cvRound(out.x), yo = cvRound(out.y);
  if (std::min({xi, yi, xo, yo}) < 0 || std::max(xi, xo) >= small_.cols || std::max(yi, yo) >= small_.rows)
    return 0;
  const uchar* p = small_.ptr<uchar>(yi) + 3 * xi;
  const uchar* q = small_.ptr<uchar>(yo) + 3 * xo;
  return std::max({std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2])});
}

// Share of the segment a->b (between 4% and 96% of its length) with a clear step of colour
// across it; meanStep receives the mean of the largest channel difference across it. Counting
// stops once the share can no longer reach needed (the share returned is then below it).
double DocumentFinder::colourStepShare(cv::Point2f a, cv::Point2f b, double needed, double& meanStep) const {
  meanStep = 0;
  const cv::Point2f d = b - a;
  const float len = std::hypot(d.x, d.y);
  if (len < 1 || small_.channels() != 3) return 0.0;
  const cv::Point2f t = d * (1.0f / len), n(t.y, -t.x);
  const int samples = std::max(4, static_cast<int>(len * 0.92f));
  const int mayMiss = static_cast<int>((1 - needed) * samples);
  int steps = 0, missed = 0;
  for (int k = 0; k < samples; ++k) {
    const int step = colourStepAt(a + t * ((0.04f + 0.92f * (k + 0.5f) / samples) * len), n);
    if (step >= kColourStep) {
      ++steps;
    } else if (++missed > mayMiss) {
      return 0.0;
    }
    meanStep += step;
  }
  meanStep /= samples;
  return static_cast<double>(steps) / samples;
}

// A card's coloured band along one side, on a busy stage: the outline stops at the band's inner
// edge, which is strong all along, while grain or stripes across the card's own edge break that
// edge up in places. Gives the outline carried across one side onto the outer edge when both
// neighbouring sides run on along edges up to it (at 90% of the pixels) over an even strip (the
// band) and the outer edge is present along most of its length; the outline itself when no side
// is. A band that differs from the stage in hue only has no edge of brightness or colourfulness
// along its outer rim or its ends: there a clear step of colour counts as an edge, and the strip
// it adds must not have the stage's colours.
DocumentQuad DocumentFinder::acrossBand(const DocumentQuad& quad) const {
  constexpr double kRunsOn = 0.9;
  double bestStrength = 0;
  DocumentQuad best = quad;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f a = quad[i], b = quad[(i + 1) % 4];
    const SideNeighbours around = sideNeighbours(quad, i);
    const float lenPrev = around.lenPrev, lenNext = around.lenNext;
    if (lenPrev < 8 || lenNext < 8) continue;
    const cv::Point2f up = around.up, un = around.un;
    const cv::Point2f normalUp(up.y, -up.x), normalUn(un.y, -un.x);
    const int maxStep = static_cast<int>(0.25f * std::min(lenPrev, lenNext));
    // The neighbours carried on are looked at pixel by pixel, once: a pixel without an edge
    // counts against every longer step, and more than a tenth of the longest one rules out
    // every step from there on. A band seen by its colour only has ends seen so too: pixels
    // with a step of colour count for it.
    // Among several documents on a busy stage one end of a band may meet stage of its own
    // colour and show no edge at all: a band with one end seen is taken when it is even across
    // its whole width and its rim follows an edge, as a band's does (see isBandWithRim), and when
    // it is seen by its colour.
    int looked = 0, missLeft = 0, missRight = 0, hueMissLeft = 0, hueMissRight = 0;
    const bool oneEndOnly = !mainOnly_ && edge_ >= kEdgeGradient && small_.channels() == 3;
    for (int step = 3; step <= maxStep; ++step) {
      const cv::Point2f na = a + up * static_cast<float>(step);
      const cv::Point2f nb = b + un * static_cast<float>(step);
      if (std::min({na.x, na.y, nb.x, nb.y}) < 1 || std::max(na.x, nb.x) > gradX_.cols - 2 ||
          std::max(na.y, nb.y) > gradX_.rows - 2)
        break;
      double left = 0, right = 0, hueLeft = 0, hueRight = 0;
      if (step < 4) {
        left = hueLeft = segmentSupport(a, na, 0.0f, 1.0f, false, kEdgeGradient);
        right = hueRight = segmentSupport(b, nb, 0.0f, 1.0f, false, kEdgeGradient);
      } else {
        for (; looked < step; ++looked) {
          const float at = static_cast<float>(looked) + 0.5f;
          const cv::Point2f pl = a + up * at, pr = b + un * at;
          if (!edgeAcross(pl, normalUp, kEdgeGradient)) {
            ++missLeft;
            hueMissLeft += colourStepAt(pl, normalUp) < kColourStep;
          }
          if (!edgeAcross(pr, normalUn, kEdgeGradient)) {
            ++missRight;
            hueMissRight += colourStepAt(pr, normalUn) < kColourStep;
          }
        }
        // Where a band may have one end only, both ends must be lost.
        const int lost = oneEndOnly ? std::min(hueMissLeft, hueMissRight) : std::max(hueMissLeft, hueMissRight);
        if (lost > (1 - kRunsOn) * maxStep) break;
        // For the main document one pixel of either end of a band of 8 pixels or more may miss (a
        // speck of the stage, the blur where the band's inner edge meets the end): a band 8 or 9
        // pixels wide would otherwise need its ends seen at every pixel. A narrower strip with an
        // end missed is as likely a strip of wood grain beside the document; among several
        // documents a strip between two of them lying close together would be taken too.
        const int spared = mainOnly_ && step >= 8 ? 1 : 0;
        auto seen = [&](int missed) { return static_cast<double>(step - std::max(0, missed - spared)) / step; };
        left = seen(missLeft);
        right = seen(missRight);
        hueLeft = seen(hueMissLeft);
        hueRight = seen(hueMissRight);
      }
      if (std::max(hueLeft, hueRight) < kRunsOn) continue;
      const bool oneEnd = std::min(hueLeft, hueRight) < kRunsOn;
      if (oneEnd && !oneEndOnly) continue;
      DocumentQuad q = quad;
      q[i] = na;
      q[(i + 1) % 4] = nb;
      if (!isConvexClockwise(q)) continue;
      // A strip too thin to tell its colours from the stage's (a document's drop shadow) is no
      // band seen by its colour. (The tests of a step are cheapest first: each only rules the
      // step out.)
      const bool thin = step < 5;
      // The band may lie partly in a cast shadow; a strip of the stage in and out of a shadow
      // is no band.
      const cv::Point2f midA = (a + na) * 0.5f, midB = (b + nb) * 0.5f;
      const bool plain = isPlainStrip(midA, midB);
      // A band with one end seen (among several documents only) must be even, as below.
      if (!plain && oneEnd) continue;
      bool hueOnly = false;
      double strength = 0;
      if (segmentSupport(na, nb, 0.04f, 0.96f, false, kEdgeGradient, 0.6) < 0.6) {
        if (oneEnd || thin) continue;
        // A band's rim seen by its colour only is a step of colour nearly all along: lines
        // drawn over a colourful stage cross steps of its pattern here and there.
        double meanStep = 0;
        if (colourStepShare(na, nb, kRunsOn - 0.05, meanStep) < kRunsOn - 0.05) continue;
        hueOnly = true;
        // The step spreads over about four pixels of the gradient.
        strength = std::max(segmentStrength(na, nb), meanStep / 4);
      } else {
        // A band's ends may show as steps of colour only, however clear its rim: the band in
        // the shade, as dark as the stage, or, among several documents, meeting stage of about
        // its own brightness. The strip is then judged as one seen by its colour.
        hueOnly = std::min(left, right) < kRunsOn;
        if (hueOnly && thin) continue;
        strength = segmentStrength(na, nb);
      }
      if (strength <= bestStrength) continue;
      // For the main document the band may also have fingers lying across it.
      if (!plain && !isShadedBand(midA, midB) && (!mainOnly_ || !isBandWithRim(a, b, na, nb)))
        continue;
      if (oneEnd && (!isPlainStrip(a + (na - a) * 0.25f, b + (nb - b) * 0.25f) ||
                     !isPlainStrip(a + (na - a) * 0.75f, b + (nb - b) * 0.75f) ||
                     !isBandWithRim(a, b, na, nb)))
        continue;
      // For the main document a strip whose rim and both ends show as edges of brightness is
      // taken unless it matches the stage closely: a card's band may have the colour of the
      // cloth's ground.
      const double strayLimit = mainOnly_ && !hueOnly ? kStagePatch : kStageStrip;
      if ((!plain || hueOnly) && strayLikeness(q, quad) >= strayLimit) continue;
      bestStrength = strength;
      best = q;
    }
  }
  return best;
}

// An outline carried on past one end of a document over a strip of the stage, up to an edge of
// the stage's pattern parallel to the document's side (a cloth's stripe): gives the outline with
// that side moved in onto the edge inside that follows it nearly all along, when what it cuts
// off has the colours of the stage around the outline and is no even strip; the outline itself
// when no side is.
DocumentQuad DocumentFinder::offStageStrip(const DocumentQuad& quad) const {
  constexpr double kOwnSide = 0.9;
  double bestSupport = kOwnSide;
  DocumentQuad best = quad;
  // The outline's parts for the colour checks, made when first asked for.
  std::optional<StrayParts> parts;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f a = quad[i], b = quad[(i + 1) % 4];
    const SideNeighbours around = sideNeighbours(quad, i);
    const float lenPrev = around.lenPrev, lenNext = around.lenNext;
    if (lenPrev < 8 || lenNext < 8) continue;
    const cv::Point2f up = around.up, un = around.un;
    const int maxStep = static_cast<int>(0.3f * std::min(lenPrev, lenNext));
    for (int step = 3; step <= maxStep; ++step) {
      const cv::Point2f na = a - up * static_cast<float>(step), nb = b - un * static_cast<float>(step);
      const double support = segmentSupport(na, nb, 0.04f, 0.96f, false, kEdgeGradient, bestSupport);
      if (support <= bestSupport) continue;
      DocumentQuad inner = quad;
      inner[i] = na;
      inner[(i + 1) % 4] = nb;
      // A band along a card's side is an even strip, which a patterned stage is not, even
      // where its colours are much like the stage's.
      if (!isConvexClockwise(inner)) continue;
      if (isPlainStrip((a + na) * 0.5f, (b + nb) * 0.5f)) continue;
      if (!parts) parts = strayParts(quad, true);
      if (strayLikeness(*parts, inner) < kStageStrip) continue;
      bestSupport = support;
      best = inner;
    }
  }
  return best;
}

// The skin-coloured patches of a skin mask that lie apart from the picture's border and are
// large enough to be documents: smaller ones are spots of the stage's own pattern.
static std::vector<std::vector<cv::Point>> skinApartFromBorder(const cv::Mat& skin) {
  std::vector<std::vector<cv::Point>> patches, apart;
  cv::findContours(skin, patches, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  const double minArea = 0.5 * kMinAreaShare * skin.rows * skin.cols;
  for (auto& patch : patches) {
    const cv::Rect box = cv::boundingRect(patch);
    if (box.x > 0 && box.y > 0 && box.br().x < skin.cols && box.br().y < skin.rows && box.area() >= minArea &&
        cv::contourArea(patch) >= minArea)
      apart.push_back(std::move(patch));
  }
  return apart;
}

// A hand reaches onto the stage from its border; skin-coloured patches lying apart from the
// border are documents of such a colour (a beige or pink card), and are no longer left out of
// the masks or counted as fingers over a side.
void DocumentFinder::keepSkinFromBorder() {
  // On a stage of skin-like colours (wood) the skin mask covers most of the picture, and a
  // document of such a colour (a beige or pink card) lies inside the stage's patch: the pixels
  // of colours the stage's rim hardly shows are no skin there.
  if (small_.channels() == 3 && cv::countNonZero(skin_) > 0.5 * skin_.total()) {
    skin_.setTo(0, foreignColours());
  }
  const auto patches = skinApartFromBorder(skin_);
  for (size_t i = 0; i < patches.size(); ++i)
    cv::drawContours(skin_, patches, static_cast<int>(i), cv::Scalar(0), cv::FILLED);
}

// For the main document: a skin-coloured patch lying apart from the picture's border whose
// rim runs all but wholly through colours the stage does not show lies on a document (a beige
// patch of a photo's print), and is no longer left out of the masks or counted as fingers over
// a side. A hand lying on a document reaches over the stage beside it too, and stays skin.
// On a stage of skin-like colours (wood) the skin mask covers the stage itself, and a beige
// patch of a photo lying on it is joined to the stage's: there the patches are those of the
// skin-coloured pixels whose colours the stage's rim hardly shows, busy as the stage is.
void DocumentFinder::keepSkinOnDocuments() {
  if (small_.channels() != 3) return;
  const bool skinStage = cv::countNonZero(skin_) > 0.5 * skin_.total();
  if (edge_ >= kEdgeGradient && !skinStage) return;
  const auto patches = skinApartFromBorder(skinStage ? cv::Mat(skin_ & foreignColours()) : skin_);
  const cv::Mat around = cv::getStructuringElement(cv::MORPH_ELLIPSE, {9, 9});
  cv::Mat patch, ring;
  for (size_t i = 0; i < patches.size(); ++i) {
    const cv::Rect box = cv::boundingRect(patches[i]);
    // The ring of pixels just outside the patch, within a box around it.
    const cv::Rect near = (box + cv::Size(8, 8) - cv::Point(4, 4)) & cv::Rect(0, 0, skin_.cols, skin_.rows);
    patch = cv::Mat::zeros(near.size(), CV_8U);
    cv::drawContours(patch, patches, static_cast<int>(i), cv::Scalar(255), cv::FILLED, cv::LINE_8,
                     cv::noArray(), 0, -near.tl());
    cv::dilate(patch, ring, around);
    ring &= ~patch;
    const int ringPixels = cv::countNonZero(ring);
    if (ringPixels == 0) continue;
    ring &= foreignColours()(near);
    // On a stage of skin-like colours a pale hand's colours are foreign to the stage too: a hand
    // lying over a document's side has the document along part of its rim, print on a document
    // has it along most of it.
    const double onDocument = skinStage ? 0.5 : 0.4;
    if (cv::countNonZero(ring) >= onDocument * ringPixels)
      cv::drawContours(skin_, patches, static_cast<int>(i), cv::Scalar(0), cv::FILLED);
  }
}

std::vector<DocumentQuad> DocumentFinder::findAll(const cv::Mat& picture, int maxCount) {
  if (std::min(picture.cols, picture.rows) < kSmallestPicture || maxCount <= 0) return {};
  prepare(picture);
  keepSkinFromBorder();
  auto all = candidates(false);
  // Large outlines whose sides follow edges best first, so that a picture printed on a page
  // does not count as a document and an outline around several documents loses to them.
  // On a busy stage a side whose rim never breaks off counts edges of both polarities, as when
  // the main document is chosen: a photo's or a card's colours turn darker or brighter than a
  // cloth's stripes or a wood's grain along its sides, and counting one polarity only, the
  // outline cut short at a line of its print or at its band followed edges better than its own.
  if (edge_ >= kEdgeGradient)
    for (auto& c : all) c.support = edgeSupport(c.quad, true);
  auto score = [](const Candidate& c) { return c.area * std::pow(c.support, 4); };
  std::sort(all.begin(), all.end(), [&](const Candidate& a, const Candidate& b) { return score(a) > score(b); });
  // An outline around two or more separate outlines that fill most of it holds documents lying
  // in a row; it is not a document itself.
  {
    std::vector<Candidate> singles;
    for (const auto& c : all) {
      std::vector<const Candidate*> inner;
      for (const auto& k : all) {
        if (&k == &c || k.area > 0.8 * c.area || overlapOfSmaller(k.quad, c.quad) < 0.9) continue;
        bool apart = true;
        for (const Candidate* o : inner)
          if (overlapOfSmaller(k.quad, o->quad) > 0.1) apart = false;
        if (apart) inner.push_back(&k);
      }
      double filled = 0;
      for (const Candidate* o : inner) filled += o->area;
      // An outline around documents lying apart on a patterned stage may take in much of the
      // pattern between them; its sides, cut out of the pattern, then follow edges worse than
      // every outline inside it does, and it needs them to fill less of it.
      double weakest = 1;
      for (const Candidate* o : inner) weakest = std::min(weakest, o->support);
      const double need = c.support < weakest - 0.05 ? 0.3 : 0.6;
      // An outline whose sides follow edges clearly better than those of every outline inside
      // it is a document cut into parts by its print (a photo's shapes), not a row of them.
      double strongest = 0;
      for (const Candidate* o : inner) strongest = std::max(strongest, o->support);
      const bool parts = c.support >= strongest + 0.05;
      // A page cut in two by a band of print across it (a barcode, a picture) gives outlines
      // above and below the band; the page's rim runs on beside the band, which the rim of
      // documents lying apart does not.
      if (inner.size() < 2 || filled < need * c.area || parts || rimCrossesGaps(c.quad, inner))
        singles.push_back(c);
    }
    all.swap(singles);
  }
  // A card stopped at the inner edge of its band takes the outline carried on over the band.
  for (auto& c : all) c.quad = acrossBand(c.quad);
  {
    std::vector<DocumentQuad> wider;
    for (const auto& c : all) {
      const Candidate* w = widening(c, all, true);
      wider.push_back(w ? w->quad : c.quad);
    }
    for (size_t i = 0; i < all.size(); ++i) all[i].quad = wider[i];
  }
  // On a busy stage an outline may run on past a document's end over a strip of the stage up to
  // an edge of the stage's pattern: it is pulled back onto the document's own side.
  if (edge_ >= kEdgeGradient && small_.channels() == 3)
    for (auto& c : all) c.quad = offStageStrip(c.quad);
  // On a busy stage an outline may hold a document and a strip of the stage beside it, its
  // sides along the stage's stripes or grain: the document's own outline inside, whose sides
  // follow edges about as well, then leaves out only what looks like the stage around. Such an
  // outline may also cut across a corner or an edge of the document (a plaid's stripes do not
  // follow it): the document's outline need only lie mostly inside it.
  std::vector<double> areas;
  for (const auto& c : all) areas.push_back(std::abs(signedArea(c.quad)));
  auto takesInStage = [&](size_t i) {
    if (edge_ < kEdgeGradient) return false;
    for (size_t k = 0; k < all.size(); ++k) {
      if (k == i || areas[k] < 0.5 * areas[i] || areas[k] > 0.97 * areas[i]) continue;
      if (overlapOfSmaller(all[k].quad, all[i].quad) < 0.75) continue;
      if (all[k].support < all[i].support - 0.1) continue;
      // An outline running on up to the side of another document lying close by holds a strip
      // of the stage between them: the document's own, with a corner less sure, then wins too.
      if (all[k].support < all[i].support - 0.05) {
        const float tol = 3 * std::max(2.0f, 0.03f * static_cast<float>(std::sqrt(areas[i])));
        bool atNeighbour = false;
        for (int s = 0; s < 4 && !atNeighbour; ++s)
          atNeighbour = endsAtNeighbour(all[i].quad[s], all[i].quad[(s + 1) % 4], all[k], all[i], all, tol);
        if (!atNeighbour) continue;
      }
      if (strayLikeness(all[i].quad, all[k].quad) >= kStageStrip) return true;
    }
    return false;
  };
  std::vector<DocumentQuad> kept;
  for (size_t i = 0; i < all.size(); ++i) {
    const Candidate& c = all[i];
    if (static_cast<int>(kept.size()) >= maxCount) break;
    bool overlaps = false;
    for (const auto& k : kept)
      if (overlapOfSmaller(c.quad, k) > 0.1) overlaps = true;
    if (overlaps) continue;
    // A cloth's stripes close outlines of their own whose sides follow edges all along, as when
    // the main document is chosen: one holding mostly what lies around it is a patch of the
    // stage, and taken first it would also hide a document it overlaps.
    if (isStagePatch(c.quad)) continue;
    // One whose sides follow edges only in part (cut out of a cloth's dots or flowers, or the rim
    // of a shadow over them) is a patch of the stage already when a fair share of its colours
    // are those around it: a document on a busy stage has its own rim along nearly all its sides.
    // One whose sides follow edges nearly all along but break off here and there is a patch of
    // the stage when about half its colours are those around it: a check cloth's cells closed
    // by its crossing stripes.
    if (edge_ >= kBusyGradient && c.support < kNearlyFollowed) {
      const double stageLike = stageLikeness(c.quad);
      if (stageLike > kStageStrip || (c.support < kPartlyFollowed && stageLike > kPartlyStageLike))
        continue;
    }
    // Last, as it looks at every pixel inside: a piece of a colourful cloth (see isClothPiece).
    if (!takesInStage(i) && !isClothPiece(c.quad)) kept.push_back(c.quad);
  }
  std::vector<DocumentQuad> result;
  for (const auto& k : kept) result.push_back(toFullSize(k, picture));
  // Rows: a document joins the row of the first document whose height range holds its middle.
  auto centre = [](const DocumentQuad& q) {
    cv::Point2f c(0, 0);
    for (const auto& p : q) c += p * 0.25f;
    return c;
  };
  std::sort(result.begin(), result.end(), [&](const DocumentQuad& a, const DocumentQuad& b) {
    return centre(a).y < centre(b).y;
  });
  std::vector<DocumentQuad> ordered;
  std::vector<bool> used(result.size(), false);
  for (size_t i = 0; i < result.size(); ++i) {
    if (used[i]) continue;
    float top = result[i][0].y, bottom = result[i][0].y;
    for (const auto& p : result[i]) {
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
    std::vector<size_t> row;
    for (size_t j = i; j < result.size(); ++j) {
      if (used[j]) continue;
      const float cy = centre(result[j]).y;
      if (cy >= top && cy <= bottom) {
        row.push_back(j);
        used[j] = true;
      }
    }
    std::sort(row.begin(), row.end(), [&](size_t a, size_t b) { return centre(result[a]).x < centre(result[b]).x; });
    for (size_t j : row) ordered.push_back(result[j]);
  }
  return ordered;
}

}  // namespace kelvo::image
