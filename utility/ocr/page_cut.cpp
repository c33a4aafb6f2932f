// SPDX-License-Identifier: MIT
// Where a page can be cut into two bands that two recognisers read at once.
#include "ocr/page_cut.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ocr/page_image.h"

namespace kelvo::ocr {

namespace {

// Pages smaller than this are read whole: a second recogniser would gain nothing.
constexpr int kMinRows = 256;
constexpr int kMinColumns = 64;
// A grey step this steep over two pixels is the edge of a printed stroke.
constexpr int kEdgeStep = 48;
// The shortest run of blank rows taken for a gap between lines.
constexpr int kMinGapRows = 3;
// Each band holds at least this share of the print (per mille).
constexpr int kMinShare = 250;

// Grey values of one row.
void greyRow(const PageImage& page, int y, std::vector<int>& grey) {
  const unsigned char* row = page.pixels.data() + static_cast<size_t>(y) * page.stride;
  if (page.bytesPerPixel == 1) {
    for (int x = 0; x < page.width; ++x) grey[x] = row[x];
  } else {
    for (int x = 0; x < page.width; ++x) {
      const unsigned char* p = row + 3 * x;
      grey[x] = (p[0] + 2 * p[1] + p[2]) >> 2;
    }
  }
}

// Calls mark(x) for every stroke edge in the grey row.
template <class Mark>
void forEachEdge(const std::vector<int>& grey, int width, Mark mark) {
  for (int x = 0; x + 2 < width; ++x) {
    if (std::abs(grey[x + 2] - grey[x]) > kEdgeStep) mark(x + 1);
  }
}

// True when the print in rows [top, bottom) holds a blank vertical gap wider than a word space
// between marks: a column gutter or a table. Lines that run the whole window (a page's own edge
// in a photo, a rule) are no print here.
bool hasGutter(const PageImage& page, int top, int bottom, std::vector<int>& grey) {
  const int rows = bottom - top;
  if (rows <= 0) return false;
  std::vector<int> hits(static_cast<size_t>(page.width), 0);
  for (int y = top; y < bottom; ++y) {
    greyRow(page, y, grey);
    forEachEdge(grey, page.width, [&](int x) { ++hits[x]; });
  }
  const int lineLike = rows * 9 / 10;
  auto printed = [&](int x) { return hits[x] > 0 && hits[x] < lineLike; };
  const int widestSpace = std::max(16, page.width / 60);
  int gap = -1;  // length of the blank run since the last printed column; -1 before the first
  for (int x = 0; x < page.width; ++x) {
    if (printed(x)) {
      if (gap > widestSpace) return true;
      gap = 0;
    } else if (gap >= 0) {
      ++gap;
    }
  }
  return false;
}

}  // namespace

std::optional<PageCut> findPageCut(const PageImage& page) {
  const int width = page.width;
  const int height = page.height;
  if (width < kMinColumns || height < kMinRows || page.pixels.empty()) return std::nullopt;
  if (page.bytesPerPixel != 1 && page.bytesPerPixel != 3) return std::nullopt;

  // Print per row: the number of stroke edges.
  std::vector<int> grey(static_cast<size_t>(width));
  std::vector<int> ink(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    greyRow(page, y, grey);
    int edges = 0;
    forEachEdge(grey, width, [&](int) { ++edges; });
    ink[y] = edges;
  }
  // Prefix sums: print above each row.
  std::vector<long long> above(static_cast<size_t>(height) + 1, 0);
  for (int y = 0; y < height; ++y) above[y + 1] = above[y] + ink[y];
  const long long total = above[height];
  if (total < width) return std::nullopt;  // next to no print

  // Blank rows: no more edges than the emptiest rows carry (a photo's page edges, noise).
  std::vector<int> sorted(ink);
  std::nth_element(sorted.begin(), sorted.begin() + height / 10, sorted.end());
  const int blank = sorted[height / 10] + std::max(4, width / 400);

  struct Candidate {
    int row;
    int share;
  };
  std::vector<Candidate> candidates;
  for (int y = 0; y < height;) {
    if (ink[y] > blank) {
      ++y;
      continue;
    }
    int end = y;
    while (end < height && ink[end] <= blank) ++end;
    if (end - y >= kMinGapRows && y > 0 && end < height) {
      // The emptiest row of the gap, nearest its middle.
      int middle = (y + end) / 2;
      int best = middle;
      for (int r = y; r < end; ++r) {
        if (ink[r] < ink[best] ||
            (ink[r] == ink[best] && std::abs(r - middle) < std::abs(best - middle))) {
          best = r;
        }
      }
      int share = static_cast<int>(above[best] * 1000 / total);
      if (share >= kMinShare && share <= 1000 - kMinShare) candidates.push_back({best, share});
    }
    y = end;
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::abs(a.share - 500) < std::abs(b.share - 500);
  });

  // Lines next to the cut must run across the page: about three lines on each side.
  const int window = std::max(48, height / 12);
  constexpr size_t kMaxTried = 12;
  if (candidates.size() > kMaxTried) candidates.resize(kMaxTried);
  for (const Candidate& c : candidates) {
    if (hasGutter(page, std::max(0, c.row - window), c.row, grey)) continue;
    if (hasGutter(page, c.row, std::min(height, c.row + window), grey)) continue;
    return PageCut{c.row, c.share};
  }
  return std::nullopt;
}

}  // namespace kelvo::ocr
