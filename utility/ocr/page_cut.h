// SPDX-License-Identifier: MIT
// Where a page can be cut into two bands that two recognisers read at once.
#pragma once

#include <optional>

namespace kelvo::ocr {

struct PageImage;

// A cut along one blank pixel row: rows above `row` form the top band, the rest the bottom one.
struct PageCut {
  int row = 0;
  int topShare = 0;  // the top band's share of the page's print, per mille
};

// A cut that changes nothing of what is read: the row is blank across the whole width, each
// band holds at least a quarter of the print, and the lines on both sides of the cut run across
// the page (no column gutter or table gap next to it, whose reading order the cut would break).
// Among such rows the one that shares the print most evenly. None for small or empty pages and
// wherever no row is safe (columns, tables, pictures, skewed lines).
std::optional<PageCut> findPageCut(const PageImage& page);

}  // namespace kelvo::ocr
