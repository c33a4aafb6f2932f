// SPDX-License-Identifier: MIT
// Outlines from straight edges: gradient Hough transform, edge stretches, L corners, 4-cycles.
#include "image/detect_lines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace kelvo::image {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Angle bins of the Hough transform (degrees of the gradient, so a line's two polarities are
// two lines).
constexpr int kAngles = 360;
// Hough peaks looked at closely, strongest first, and most lines kept, longest stretch first.
constexpr int kMaxPeaks = 64;
constexpr int kMaxLines = 48;
// Gap (reduced pixels) that still joins two stretches of one edge.
constexpr float kMaxGap = 4.0f;
// How near the end of a stretch a corner must lie (reduced pixels).
constexpr float kCornerReach = 6.0f;
// Outlines looked at, at most (a busy cloth gives many corners), and steps of the walk from
// corner to corner, at most (a bound on the time a picture full of corners takes).
constexpr int kMaxTried = 40000;
constexpr long kMaxWalked = 1000000;
// Overlap (intersection over union) above which two outlines are the same one.
constexpr double kNearlySame = 0.9;

double cross(cv::Point2f o, cv::Point2f a, cv::Point2f b) {
  return static_cast<double>(a.x - o.x) * (b.y - o.y) - static_cast<double>(a.y - o.y) * (b.x - o.x);
}

double area(const DocumentQuad& q) {
  double a = 0;
  for (int i = 0; i < 4; ++i)
    a += static_cast<double>(q[i].x) * q[(i + 1) % 4].y - static_cast<double>(q[(i + 1) % 4].x) * q[i].y;
  return a / 2;
}

// Convex, every interior angle within 90 +- 40 degrees, turned clockwise on the screen.
bool isSquarish(DocumentQuad& q) {
  if (area(q) < 0) std::reverse(q.begin(), q.end());
  for (int i = 0; i < 4; ++i) {
    if (cross(q[i], q[(i + 1) % 4], q[(i + 2) % 4]) <= 0) return false;
    const cv::Point2f a = q[(i + 3) % 4] - q[i], b = q[(i + 1) % 4] - q[i];
    const double c = a.dot(b) / (std::hypot(a.x, a.y) * std::hypot(b.x, b.y));
    if (std::abs(c) > 0.643) return false;
  }
  // Not a stripe: the short sides at least a fifth of the long ones.
  double shortest = 1e9, longest = 0;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f d = q[(i + 1) % 4] - q[i];
    shortest = std::min(shortest, static_cast<double>(std::hypot(d.x, d.y)));
    longest = std::max(longest, static_cast<double>(std::hypot(d.x, d.y)));
  }
  return shortest >= 0.2 * longest;
}

// Whether two outlines cover nearly the same area: one edge found as two lines a pixel apart
// closes the same outline twice, or many times with other such pairs.
bool nearlySame(const DocumentQuad& a, const DocumentQuad& b) {
  std::vector<cv::Point2f> pa(a.begin(), a.end()), pb(b.begin(), b.end()), shared;
  const double both = cv::intersectConvexConvex(pa, pb, shared, true);
  if (both <= 0) return false;
  return both >= kNearlySame * (std::abs(area(a)) + std::abs(area(b)) - both);
}

}  // namespace

LineQuadFinder::LineQuadFinder(const cv::Mat& gradX, const cv::Mat& gradY, const cv::Mat& mag2,
                               float minGradient, double minSide, int quickLooks)
    : size_(gradX.size()), minSide_(minSide), quickLooks_(std::max(quickLooks, kMaxPeaks)) {
  findEdgePoints(gradX, gradY, mag2, minGradient);
  findLines();
  joinTwins();
  findCorners();
}

// Edge points: gradient maxima across the edge, at least minGradient strong.
void LineQuadFinder::findEdgePoints(const cv::Mat& gradX, const cv::Mat& gradY, const cv::Mat& mag2,
                                    float minGradient) {
  const float min2 = minGradient * minGradient;
  constexpr float tan22 = 0.41421356f;
  byAngle_.assign(kAngles, {});
  // Each row is swept for the strong pixels that are maxima across the edge. The points are
  // listed in scan order with their bins, and then handed to bins made to size.
  struct Found {
    int bin, x, y;
  };
  std::vector<Found> found;
  found.reserve(4096);
  std::array<int, kAngles> perBin{};
  std::vector<int> strong(static_cast<size_t>(std::max(0, mag2.cols)));
  for (int y = 1; y < mag2.rows - 1; ++y) {
    const float* m = mag2.ptr<float>(y);
    const float* up = mag2.ptr<float>(y - 1);
    const float* down = mag2.ptr<float>(y + 1);
    const float* gxRow = gradX.ptr<float>(y);
    const float* gyRow = gradY.ptr<float>(y);
    int kept = 0;
    int x = 1;
#if CV_SIMD128
    // Four pixels at a time: each neighbour pair is picked by masks from the rows around.
    const cv::v_float32x4 vMin2 = cv::v_setall_f32(min2), vTan = cv::v_setall_f32(tan22);
    const cv::v_float32x4 zero = cv::v_setzero_f32();
    for (; x + 4 <= mag2.cols - 1; x += 4) {
      const cv::v_float32x4 v = cv::v_load(m + x);
      const cv::v_float32x4 strongEnough = v >= vMin2;
      if (cv::v_signmask(strongEnough) == 0) continue;
      const cv::v_float32x4 gx = cv::v_load(gxRow + x), gy = cv::v_load(gyRow + x);
      const cv::v_float32x4 ax = cv::v_abs(gx), ay = cv::v_abs(gy);
      const cv::v_float32x4 across = ay <= vTan * ax;
      const cv::v_float32x4 along = ax <= vTan * ay;
      const cv::v_float32x4 signsDiffer = (gx > zero) ^ (gy > zero);
      // Diagonals: up-left and down-right when the gradient's signs agree, else up-right and
      // down-left.
      cv::v_float32x4 n1 = cv::v_select(signsDiffer, cv::v_load(up + x + 1), cv::v_load(up + x - 1));
      cv::v_float32x4 n2 = cv::v_select(signsDiffer, cv::v_load(down + x - 1), cv::v_load(down + x + 1));
      n1 = cv::v_select(along, cv::v_load(up + x), n1);
      n2 = cv::v_select(along, cv::v_load(down + x), n2);
      n1 = cv::v_select(across, cv::v_load(m + x - 1), n1);
      n2 = cv::v_select(across, cv::v_load(m + x + 1), n2);
      int bits = cv::v_signmask(strongEnough & (v >= n1) & (v > n2));
      for (int k = 0; bits != 0; ++k, bits >>= 1) {
        strong[kept] = x + k;
        kept += bits & 1;
      }
    }
#endif
    for (; x < mag2.cols - 1; ++x) {
      const float v = m[x];
      if (v < min2) continue;
      const float gx = gxRow[x], gy = gyRow[x];
      const float ax = std::abs(gx), ay = std::abs(gy);
      // Neighbours across the edge, along the gradient.
      const bool across = ay <= tan22 * ax;
      const bool along = !across && ax <= tan22 * ay;
      const int dx = across ? -1 : along ? 0 : (gx > 0) == (gy > 0) ? -1 : 1;
      const float n1 = (across ? m : up)[x + dx];
      const float n2 = (across ? m : down)[x - dx];
      if (v >= n1 && v > n2) strong[kept++] = x;
    }
    for (int i = 0; i < kept; ++i) {
      const int at = strong[i];
      const int bin = static_cast<int>(cv::fastAtan2(gyRow[at], gxRow[at]) + 0.5f) % kAngles;
      found.push_back(Found{bin, at, y});
      ++perBin[bin];
    }
  }
  for (int t = 0; t < kAngles; ++t) byAngle_[t].reserve(perBin[t]);
  for (const Found& f : found) byAngle_[f.bin].emplace_back(static_cast<float>(f.x), static_cast<float>(f.y));
}

// Lines: peaks of a Hough transform in which each edge point votes only near its own gradient
// angle; then each line is fitted to its points and cut into the stretches where it is present.
// Sorts stretches along a line by where they start and joins those that overlap or lie within
// a gap of each other.
static void mergeRuns(std::vector<cv::Vec2f>& runs) {
  std::sort(runs.begin(), runs.end(), [](const cv::Vec2f& a, const cv::Vec2f& b) { return a[0] < b[0]; });
  std::vector<cv::Vec2f> merged;
  for (const auto& run : runs) {
    if (!merged.empty() && run[0] - merged.back()[1] <= kMaxGap) {
      merged.back()[1] = std::max(merged.back()[1], run[1]);
    } else {
      merged.push_back(run);
    }
  }
  runs.swap(merged);
}

void LineQuadFinder::findLines() {
  const int diag = static_cast<int>(std::ceil(std::hypot(size_.width, size_.height))) + 1;
  const int rhos = 2 * diag + 1;
  std::vector<float> cosT(kAngles), sinT(kAngles);
  for (int t = 0; t < kAngles; ++t) {
    cosT[t] = static_cast<float>(std::cos(t * kPi / 180));
    sinT[t] = static_cast<float>(std::sin(t * kPi / 180));
  }
  // The vote table is kept from search to search on each thread (it spans megabytes, which
  // fresh from the system would cost a page fault every few thousand cells).
  thread_local std::vector<int> votes;
  votes.assign(static_cast<size_t>(kAngles) * rhos, 0);
  std::vector<int>& acc = votes;
  for (int centre = 0; centre < kAngles; ++centre) {
    for (int d = -2; d <= 2; ++d) {
      const int t = (centre + d + kAngles) % kAngles;
      int* row = &acc[static_cast<size_t>(t) * rhos];
      const float c = cosT[t], sn = sinT[t], offset = static_cast<float>(diag) + 0.5f;
      const std::vector<cv::Point2f>& points = byAngle_[centre];
      size_t i = 0;
#if CV_SIMD128
      // The cells of four points at a time (the same sums, cut towards zero).
      const cv::v_float32x4 vc = cv::v_setall_f32(c), vs = cv::v_setall_f32(sn), vo = cv::v_setall_f32(offset);
      for (; i + 4 <= points.size(); i += 4) {
        cv::v_float32x4 px, py;
        cv::v_load_deinterleave(&points[i].x, px, py);
        int cell[4];
        cv::v_store(cell, cv::v_trunc(px * vc + py * vs + vo));
        ++row[cell[0]];
        ++row[cell[1]];
        ++row[cell[2]];
        ++row[cell[3]];
      }
#endif
      for (; i < points.size(); ++i) {
        const cv::Point2f& p = points[i];
        ++row[static_cast<int>(p.x * c + p.y * sn + offset)];
      }
    }
  }
  const int minVotes = std::max(12, static_cast<int>(minSide_ * 0.5));
  struct Peak {
    int votes, t, r;
  };
  std::vector<Peak> peaks;
  for (int t = 0; t < kAngles; ++t) {
    const int* row = &acc[static_cast<size_t>(t) * rhos];
    for (int r = 2; r < rhos - 2; ++r) {
      // Cells with enough votes are few: blocks without any are passed over whole.
      if (r + 16 <= rhos - 2) {
#if CV_SIMD128
        const cv::v_int32x4 below = cv::v_setall_s32(minVotes - 1);
        const bool any = cv::v_check_any((cv::v_load(row + r) > below) | (cv::v_load(row + r + 4) > below) |
                                         (cv::v_load(row + r + 8) > below) | (cv::v_load(row + r + 12) > below));
#else
        int any = 0;
        for (int k = 0; k < 16; ++k) any |= row[r + k] >= minVotes;
#endif
        if (!any) {
          r += 15;
          continue;
        }
      }
      const int v = row[r];
      if (v < minVotes) continue;
      bool isMax = true;
      for (int dt = -2; dt <= 2 && isMax; ++dt) {
        const int* other = &acc[static_cast<size_t>((t + dt + kAngles) % kAngles) * rhos];
        for (int dr = -2; dr <= 2; ++dr) {
          if (dt == 0 && dr == 0) continue;
          const int o = other[r + dr];
          // Ties go to the first cell in scan order.
          if (o > v || (o == v && (dt < 0 || (dt == 0 && dr < 0)))) {
            isMax = false;
            break;
          }
        }
      }
      if (isMax) peaks.push_back(Peak{v, t, r - diag});
    }
  }
  std::sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.votes > b.votes; });

  // Each angle bin's points by their position across the bin's own direction (measured from
  // the middle of the picture), in buckets of kBucket pixels, each bucket in scan order. A point
  // within distTol of a line whose normal is at most a few degrees off the bin's lies in the few
  // buckets around the line's own position: only those are looked at.
  constexpr float kBucket = 4.0f;
  const cv::Point2f middle(0.5f * static_cast<float>(size_.width), 0.5f * static_cast<float>(size_.height));
  const float radius = 0.5f * static_cast<float>(std::hypot(size_.width, size_.height)) + 2.0f;
  const int buckets = static_cast<int>(std::ceil(2 * radius / kBucket)) + 1;
  std::vector<int> bucketStart(static_cast<size_t>(kAngles) * (buckets + 1));
  std::vector<int> byBucket;  // for each bin in turn, its points' indices bucket by bucket
  {
    size_t points = 0;
    for (const auto& bin : byAngle_) points += bin.size();
    byBucket.resize(points);
    std::vector<int> bucketOf;
    size_t base = 0;
    for (int t = 0; t < kAngles; ++t) {
      const std::vector<cv::Point2f>& bin = byAngle_[t];
      int* start = &bucketStart[static_cast<size_t>(t) * (buckets + 1)];
      bucketOf.resize(bin.size());
      for (size_t i = 0; i < bin.size(); ++i) {
        const float key = (bin[i].x - middle.x) * cosT[t] + (bin[i].y - middle.y) * sinT[t];
        bucketOf[i] = std::clamp(static_cast<int>((key + radius) / kBucket), 0, buckets - 1);
        ++start[bucketOf[i] + 1];
      }
      for (int b = 0; b < buckets; ++b) start[b + 1] += start[b];
      std::vector<int> fill(start, start + buckets);
      for (size_t i = 0; i < bin.size(); ++i) byBucket[base + fill[bucketOf[i]]++] = static_cast<int>(i);
      for (int b = 0; b <= buckets; ++b) start[b] += static_cast<int>(base);
      base += bin.size();
    }
  }
  // The points' coordinates in the same layout, for looking at many of them at once.
  std::vector<float> bucketX(byBucket.size()), bucketY(byBucket.size());
  for (int t = 0, base = 0; t < kAngles; ++t) {
    const std::vector<cv::Point2f>& bin = byAngle_[t];
    for (size_t i = 0; i < bin.size(); ++i) {
      const cv::Point2f& p = bin[byBucket[base + i]];
      bucketX[base + i] = p.x;
      bucketY[base + i] = p.y;
    }
    base += static_cast<int>(bin.size());
  }
  // Indices (into bin t) of the points p with |p.x * within.x + p.y * within.y - withinRho|
  // <= tol, in no particular order, among those in the buckets that may hold points within tol
  // of the line (normal, rho).
  std::vector<int> maybe;
  auto pointsNear = [&](int t, cv::Point2f normal, float rho, float tol, cv::Point2f within, float withinRho) {
    maybe.clear();
    const float chord = std::hypot(normal.x - cosT[t], normal.y - sinT[t]);
    const float margin = radius * chord + tol + 1.0f;
    const float at = rho - middle.dot(normal);
    const int from = std::clamp(static_cast<int>(std::floor((at - margin + radius) / kBucket)), 0, buckets - 1);
    const int to = std::clamp(static_cast<int>(std::floor((at + margin + radius) / kBucket)), 0, buckets - 1);
    const int* start = &bucketStart[static_cast<size_t>(t) * (buckets + 1)];
    const int end = start[to + 1];
    int i = start[from];
#if CV_SIMD128
    const cv::v_float32x4 vnx = cv::v_setall_f32(within.x), vny = cv::v_setall_f32(within.y);
    const cv::v_float32x4 vrho = cv::v_setall_f32(withinRho), vtol = cv::v_setall_f32(tol);
    for (; i + 4 <= end; i += 4) {
      const cv::v_float32x4 d = cv::v_load(&bucketX[i]) * vnx + cv::v_load(&bucketY[i]) * vny - vrho;
      int bits = cv::v_signmask(cv::v_abs(d) <= vtol);
      for (int k = 0; bits != 0; ++k, bits >>= 1)
        if (bits & 1) maybe.push_back(byBucket[i + k]);
    }
#endif
    for (; i < end; ++i)
      if (std::abs(bucketX[i] * within.x + bucketY[i] * within.y - withinRho) <= tol) maybe.push_back(byBucket[i]);
  };

  std::vector<cv::Point2f> members;
  members.reserve(4096);
  std::vector<float> quick;
  std::vector<std::pair<float, Line>> kept;  // with the longest stretch
  int looked = 0, quickLooks = 0;
  for (const Peak& peak : peaks) {
    if (looked >= kMaxPeaks || ++quickLooks > quickLooks_) break;
    Line line;
    line.normal = {cosT[peak.t], sinT[peak.t]};
    line.rho = static_cast<float>(peak.r);
    float angle = static_cast<float>(peak.t);
    {
      // A quick look at the points of the peak's own angles: the peaks of a long but broken
      // alignment (wood grain, the stripes of a cloth) have no long stretch.
      std::vector<float>& along = quick;
      const cv::Point2f dir(-line.normal.y, line.normal.x), normal = line.normal;
      const float rho = line.rho;
      along.clear();
      for (int d = -2; d <= 2; ++d) {
        const int bin = (peak.t + d + kAngles) % kAngles;
        pointsNear(bin, normal, rho, 2.0f, normal, rho);
        for (const int i : maybe) along.push_back(byAngle_[bin][i].dot(dir));
      }
      std::sort(along.begin(), along.end());
      float longest = 0;
      for (size_t k = 1, from = 0; k <= along.size(); ++k) {
        if (k == along.size() || along[k] - along[k - 1] > kMaxGap) {
          longest = std::max(longest, along[k - 1] - along[from]);
          from = k;
        }
      }
      if (longest < 8.0f) continue;
      ++looked;
    }
    // Gather, fit, gather again more tightly.
    for (int round = 0; round < 2; ++round) {
      const int angleTol = round == 0 ? 6 : 8;
      const float distTol = round == 0 ? 2.0f : 1.5f;
      // The points near the line, bin by bin, each bin's in scan order.
      members.clear();
      const float nx = line.normal.x, ny = line.normal.y, rho = line.rho;
      for (int d = -angleTol; d <= angleTol; ++d) {
        const int bin = (static_cast<int>(angle + 0.5f) + d + 2 * kAngles) % kAngles;
        pointsNear(bin, line.normal, rho, distTol, cv::Point2f(nx, ny), rho);
        std::sort(maybe.begin(), maybe.end());
        for (const int i : maybe) members.push_back(byAngle_[bin][i]);
      }
      if (members.size() < 8) break;
      double sx = 0, sy = 0;
      for (const auto& p : members) {
        sx += p.x;
        sy += p.y;
      }
      const double mx = sx / members.size(), my = sy / members.size();
      double cxx = 0, cyy = 0, cxy = 0;
      for (const auto& p : members) {
        const double dx = p.x - mx, dy = p.y - my;
        cxx += dx * dx;
        cyy += dy * dy;
        cxy += dx * dy;
      }
      // The normal is the direction of least spread.
      const double theta = 0.5 * std::atan2(2 * cxy, cxx - cyy) + kPi / 2;
      cv::Point2f n(static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta)));
      if (n.dot(line.normal) < 0) n = -n;
      if (n.dot(line.normal) < 0.98f) break;  // the points do not make this line
      line.normal = n;
      line.rho = static_cast<float>(n.x * mx + n.y * my);
      angle = static_cast<float>(std::fmod(std::atan2(n.y, n.x) * 180 / kPi + 360.0, 360.0));
    }
    if (members.size() < 8) continue;
    line.dir = {-line.normal.y, line.normal.x};
    // A line found again (two peaks of one edge) is kept once.
    bool again = false;
    for (const auto& [longest, other] : kept)
      if (other.normal.dot(line.normal) > 0.9986f && std::abs(other.rho - line.rho) < 3.0f) again = true;
    if (again) continue;
    std::vector<float> along;
    along.reserve(members.size());
    for (const auto& p : members) along.push_back(position(line, p));
    std::sort(along.begin(), along.end());
    float from = along[0], last = along[0];
    float longest = 0;
    auto close = [&](float to) {
      if (to - from >= 5.0f) {
        line.runs.emplace_back(from, to);
        longest = std::max(longest, to - from);
      }
    };
    for (size_t k = 1; k < along.size(); ++k) {
      if (along[k] - last > kMaxGap) {
        close(last);
        from = along[k];
      }
      last = along[k];
    }
    close(last);
    if (longest < 12.0f) continue;
    // A side whose colours turn from darker to brighter than the stage along its length (a
    // photo, a card's coloured band) has stretches of the other polarity on the same line, often
    // too broken to give a peak of their own. They are gathered here and joined to this line's
    // stretches.
    {
      const float distTol = 1.5f;
      std::vector<float> twin;
      for (int d = -8; d <= 8; ++d) {
        const int bin = (static_cast<int>(angle + 0.5f) + 180 + d + 2 * kAngles) % kAngles;
        pointsNear(bin, -line.normal, -line.rho, distTol, line.normal, line.rho);
        for (const int i : maybe) twin.push_back(position(line, byAngle_[bin][i]));
      }
      std::sort(twin.begin(), twin.end());
      std::vector<cv::Vec2f> runs;
      for (size_t k = 0, start = 0; k < twin.size(); ++k) {
        if (k + 1 == twin.size() || twin[k + 1] - twin[k] > kMaxGap) {
          if (twin[k] - twin[start] >= 5.0f) runs.emplace_back(twin[start], twin[k]);
          start = k + 1;
        }
      }
      if (!runs.empty()) {
        line.runs.insert(line.runs.end(), runs.begin(), runs.end());
        mergeRuns(line.runs);
      }
    }
    kept.emplace_back(longest, std::move(line));
  }
  // A document's side is one long stretch; the stripes of a cloth are many short ones.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& [longest, line] : kept) {
    if (static_cast<int>(lines_.size()) >= kMaxLines) break;
    lines_.push_back(std::move(line));
  }
}

// A photo's side changes polarity where its colours turn darker or brighter than the stage:
// the side is found as two lines of opposite polarity on one place. Each such pair becomes one
// line holding the stretches of both, so that the side runs from corner to corner.
void LineQuadFinder::joinTwins() {
  std::vector<bool> gone(lines_.size(), false);
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (gone[i]) continue;
    Line& line = lines_[i];
    bool joined = false;
    for (size_t j = i + 1; j < lines_.size(); ++j) {
      const Line& twin = lines_[j];
      if (gone[j] || line.normal.dot(twin.normal) > -0.9986f || std::abs(line.rho + twin.rho) > 2.0f) continue;
      // The twin's direction is the opposite one: its positions change sign.
      for (const auto& run : twin.runs) line.runs.emplace_back(-run[1], -run[0]);
      gone[j] = true;
      joined = true;
    }
    if (joined) mergeRuns(line.runs);
  }
  std::vector<Line> kept;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (!gone[i]) kept.push_back(std::move(lines_[i]));
  lines_.swap(kept);
}

// Corners: two edges at a clear angle meeting where both end (within reach).
void LineQuadFinder::findCorners() {
  const int n = static_cast<int>(lines_.size());
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const Line& a = lines_[i];
      const Line& b = lines_[j];
      if (std::abs(a.dir.dot(b.dir)) > 0.643f) continue;
      const double det = static_cast<double>(a.normal.x) * b.normal.y - static_cast<double>(a.normal.y) * b.normal.x;
      if (std::abs(det) < 1e-6) continue;
      const cv::Point2f at(static_cast<float>((a.rho * b.normal.y - b.rho * a.normal.y) / det),
                           static_cast<float>((a.normal.x * b.rho - b.normal.x * a.rho) / det));
      if (at.x < -3 || at.y < -3 || at.x > size_.width + 2 || at.y > size_.height + 2) continue;
      auto rays = [&](const Line& line, std::vector<int>& out) {
        const float t = position(line, at);
        for (const auto& run : line.runs) {
          if (run[0] < t - kCornerReach && run[1] > t + kCornerReach) {
            out.clear();  // the edge runs on through the meeting point
            return;
          }
          if (std::abs(run[0] - t) <= kCornerReach) out.push_back(+1);
          if (std::abs(run[1] - t) <= kCornerReach) out.push_back(-1);
        }
      };
      std::vector<int> ra, rb;
      rays(a, ra);
      if (ra.empty()) continue;
      rays(b, rb);
      for (int da : ra)
        for (int db : rb) corners_.push_back(Corner{{i, j}, {da, db}, at});
    }
  }
}

double LineQuadFinder::coverage(const Line& line, float from, float to) const {
  if (to < from) std::swap(from, to);
  if (to - from < 1e-3f) return 0.0;
  double covered = 0;
  for (const auto& run : line.runs) covered += std::max(0.0f, std::min(to, run[1]) - std::max(from, run[0]));
  return covered / (to - from);
}

// Share of the side a->b along line that the line's stretches cover, counted beside the
// fingers lying across it (points with skin a few pixels to either side): a hand holding the
// page hides a stretch of the side, up to a corner. The plain coverage when fingers hide less
// than a tenth of the side or more than three quarters of it.
double LineQuadFinder::coverageBesideHand(const Line& line, cv::Point2f a, cv::Point2f b, const cv::Mat& hand) const {
  const float ta = position(line, a), tb = position(line, b);
  const cv::Point2f d = b - a;
  const float len = std::hypot(d.x, d.y);
  const int samples = static_cast<int>(len);
  if (hand.empty() || samples < 8) return coverage(line, ta, tb);
  const cv::Point2f n = line.normal * 3.0f;
  auto skinAt = [&](cv::Point2f p) {
    const int x = cvRound(p.x), y = cvRound(p.y);
    return x >= 0 && y >= 0 && x < hand.cols && y < hand.rows && hand.ptr<uchar>(y)[x] != 0;
  };
  int hidden = 0, covered = 0;
  for (int k = 0; k < samples; ++k) {
    const float f = (k + 0.5f) / samples;
    const float t = ta + (tb - ta) * f;
    const bool on = std::any_of(line.runs.begin(), line.runs.end(),
                                [t](const auto& run) { return run[0] <= t && t <= run[1]; });
    const cv::Point2f p = a + d * f;
    if (on) {
      ++covered;
    } else if (skinAt(p + n) && skinAt(p - n)) {
      ++hidden;
    }
  }
  if (10 * hidden < samples || 4 * hidden > 3 * samples) return coverage(line, ta, tb);
  return static_cast<double>(covered) / (samples - hidden);
}

std::vector<DocumentQuad> LineQuadFinder::outlines(int maxCount, const cv::Mat& handMask, int moreDistinct) {
  // Without skin in the picture every side is judged by its plain coverage.
  const cv::Mat hand = handMask.empty() || cv::countNonZero(handMask) == 0 ? cv::Mat() : handMask;
  struct Found {
    DocumentQuad quad;
    double score;
    std::array<int, 4> lines;
  };
  std::vector<Found> found;
  std::set<std::array<int, 4>> seen;
  // Corners on each line, with the entry (0 or 1) of that line in the corner.
  std::vector<std::vector<std::pair<int, int>>> onLine(lines_.size());
  for (int c = 0; c < static_cast<int>(corners_.size()); ++c)
    for (int e = 0; e < 2; ++e) onLine[corners_[c].line[e]].emplace_back(c, e);
  const float minSide = static_cast<float>(minSide_);
  int tried = 0;
  long walked = 0;

  // Walks l0 -> l1 -> l2 -> l3 through corners K1 (l0, l1), K2 (l1, l2), K3 (l2, l3); the fourth
  // corner K0 is where l3 meets l0 (it may be hidden under a hand).
  for (int c1 = 0; c1 < static_cast<int>(corners_.size()) && tried < kMaxTried && walked < kMaxWalked; ++c1) {
    for (int e1 = 0; e1 < 2; ++e1) {
      const Corner& k1 = corners_[c1];
      const int l0 = k1.line[e1], l1 = k1.line[1 - e1];
      const int d0 = k1.dir[e1], d1 = k1.dir[1 - e1];
      const float t1 = position(lines_[l1], k1.at);
      for (const auto& [c2, e2] : onLine[l1]) {
        const Corner& k2 = corners_[c2];
        if (c2 == c1 || k2.dir[e2] != -d1) continue;
        if ((position(lines_[l1], k2.at) - t1) * d1 < minSide) continue;
        const int l2 = k2.line[1 - e2], d2 = k2.dir[1 - e2];
        if (l2 == l0) continue;
        const float t2 = position(lines_[l2], k2.at);
        for (const auto& [c3, e3] : onLine[l2]) {
          if (++walked > kMaxWalked) break;
          const Corner& k3 = corners_[c3];
          if (c3 == c2 || k3.dir[e3] != -d2) continue;
          if ((position(lines_[l2], k3.at) - t2) * d2 < minSide) continue;
          const int l3 = k3.line[1 - e3], d3 = k3.dir[1 - e3];
          if (l3 == l0 || l3 == l1) continue;
          if (++tried > kMaxTried) break;
          std::array<int, 4> key = {l0, l1, l2, l3};
          std::sort(key.begin(), key.end());
          if (seen.count(key)) continue;
          const Line& a = lines_[l3];
          const Line& b = lines_[l0];
          const double det = static_cast<double>(a.normal.x) * b.normal.y - static_cast<double>(a.normal.y) * b.normal.x;
          if (std::abs(det) < 1e-6) continue;
          const cv::Point2f k0(static_cast<float>((a.rho * b.normal.y - b.rho * a.normal.y) / det),
                               static_cast<float>((a.normal.x * b.rho - b.normal.x * a.rho) / det));
          if ((position(b, k0) - position(b, k1.at)) * d0 < minSide) continue;
          if ((position(a, k0) - position(a, k3.at)) * d3 < minSide) continue;
          seen.insert(key);
          DocumentQuad q = {k0, k1.at, k2.at, k3.at};
          const std::array<int, 4> sides = {l0, l1, l2, l3};  // side i runs from corner i to i + 1
          double total = 0, weakest = 1, beyond = 0;
          for (int s = 0; s < 4; ++s) {
            const Line& line = lines_[sides[s]];
            const float ta = position(line, q[s]), tb = position(line, q[(s + 1) % 4]);
            const double share = coverageBesideHand(line, q[s], q[(s + 1) % 4], hand);
            total += share;
            weakest = std::min(weakest, share);
            const float reach = 0.15f * std::abs(tb - ta), sign = tb > ta ? 1.0f : -1.0f;
            beyond += coverage(line, ta - sign * reach, ta) + coverage(line, tb, tb + sign * reach);
          }
          if (weakest < 0.4 || total / 4 < 0.65 || beyond / 8 > 0.4) continue;
          if (!isSquarish(q)) continue;
          found.push_back(Found{q, std::abs(area(q)) * (total / 4) * (total / 4), key});
        }
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.score > b.score; });
  std::vector<DocumentQuad> out;
  size_t next = 0;
  for (; next < found.size() && static_cast<int>(out.size()) < maxCount; ++next) out.push_back(found[next].quad);
  for (int added = 0; next < found.size() && added < moreDistinct; ++next) {
    const DocumentQuad& q = found[next].quad;
    if (std::any_of(out.begin(), out.end(), [&](const DocumentQuad& o) { return nearlySame(o, q); })) continue;
    out.push_back(q);
    ++added;
  }
  return out;
}

}  // namespace kelvo::image
