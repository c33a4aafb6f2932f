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

// Columns that hold print: stroke edges in some rows, but not in nearly all of them (a page's
// own edge in a photo, a rule).
struct PrintedColumns {
  std::vector<int> hits;  // rows with a stroke edge, per column
  int rows = 0;
  bool printed(int x) const { return hits[x] > 0 && hits[x] < rows * 9 / 10; }
};

PrintedColumns printedColumns(const PageImage& page, int top, int bottom, std::vector<int>& grey) {
  PrintedColumns columns;
  columns.hits.assign(static_cast<size_t>(page.width), 0);
  columns.rows = bottom - top;
  for (int y = top; y < bottom; ++y) {
    greyRow(page, y, grey);
    forEachEdge(grey, page.width, [&](int x) { ++columns.hits[x]; });
  }
  return columns;
}

// True when the lines in rows [top, bottom) run across the page's print from side to side in one
// piece: they reach over most of its width, and no blank vertical gap wider than a word space
// splits them (a column gutter, a table). Lines of one column beside a blank one do not.
bool linesRunAcross(const PageImage& page, int top, int bottom, int printLeft, int printRight,
                    std::vector<int>& grey) {
  if (bottom <= top) return true;
  PrintedColumns columns = printedColumns(page, top, bottom, grey);
  const int widestSpace = std::max(16, page.width / 60);
  int first = -1;
  int last = -1;
  int gap = 0;  // blank columns since the last printed one
  for (int x = 0; x < page.width; ++x) {
    if (!columns.printed(x)) {
      ++gap;
      continue;
    }
    if (first >= 0 && gap > widestSpace) return false;
    if (first < 0) first = x;
    last = x;
    gap = 0;
  }
  if (first < 0) return true;  // nothing printed next to the cut
  return (last - first) * 10 >= (printRight - printLeft) * 7;
}

}  // namespace

std::optional<PageCut> findPageCut(const PageImage& page) {
  const int width = page.width;
  const int height = page.height;
  if (width < kMinColumns || height < kMinRows || page.pixels.empty()) return std::nullopt;
  if (page.bytesPerPixel != 1 && page.bytesPerPixel != 3) return std::nullopt;

  // Print per row (the number of stroke edges) and per column.
  std::vector<int> grey(static_cast<size_t>(width));
  std::vector<int> ink(static_cast<size_t>(height));
  PrintedColumns pageColumns;
  pageColumns.hits.assign(static_cast<size_t>(width), 0);
  pageColumns.rows = height;
  for (int y = 0; y < height; ++y) {
    greyRow(page, y, grey);
    int edges = 0;
    forEachEdge(grey, width, [&](int x) {
      ++edges;
      ++pageColumns.hits[x];
    });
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
  std::vector<int> gapStarts;
  for (int y = 0; y < height;) {
    if (ink[y] > blank) {
      ++y;
      continue;
    }
    int end = y;
    while (end < height && ink[end] <= blank) ++end;
    if (end - y >= kMinGapRows) gapStarts.push_back(y);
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
  if (candidates.empty()) return std::nullopt;
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::abs(a.share - 500) < std::abs(b.share - 500);
  });

  // The page's print from side to side, by columns printed in a few rows at least.
  int printLeft = -1;
  int printRight = -1;
  for (int x = 0; x < width; ++x) {
    if (pageColumns.printed(x) && pageColumns.hits[x] >= 3) {
      if (printLeft < 0) printLeft = x;
      printRight = x;
    }
  }
  if (printLeft < 0) return std::nullopt;

  // Lines next to the cut, about three on each side, must run across the page. The line pitch is
  // the usual distance from one gap between lines to the next.
  int window = height / 12;
  if (gapStarts.size() >= 3) {
    std::vector<int> pitches;
    for (size_t i = 1; i < gapStarts.size(); ++i)
      pitches.push_back(gapStarts[i] - gapStarts[i - 1]);
    std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
    window = 3 * pitches[pitches.size() / 2];
  }
  window = std::clamp(window, 48, height / 4);
  constexpr size_t kMaxTried = 12;
  if (candidates.size() > kMaxTried) candidates.resize(kMaxTried);
  for (const Candidate& c : candidates) {
    if (!linesRunAcross(page, std::max(0, c.row - window), c.row, printLeft, printRight, grey) ||
        !linesRunAcross(page, c.row, std::min(height, c.row + window), printLeft, printRight,
                        grey)) {
      continue;
    }
    return PageCut{c.row, c.share};
  }
  return std::nullopt;
}

}  // namespace kelvo::ocr
