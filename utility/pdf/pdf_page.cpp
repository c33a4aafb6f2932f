// SPDX-License-Identifier: MIT
// One page ready to be placed: an embedded JPEG stream or 8-bit pixels, with the resolution.
#include "pdf/pdf_page.h"

namespace kelvo {

void reduceToGreyIfPossible(PdfPage& page) {
  if (page.channels != 3) return;
  const size_t count = page.pixels.size() / 3;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = &page.pixels[3 * i];
    if (p[0] != p[1] || p[1] != p[2]) return;
  }
  for (size_t i = 0; i < count; ++i) page.pixels[i] = page.pixels[3 * i];
  page.pixels.resize(count);
  page.pixels.shrink_to_fit();
  page.channels = 1;
}

}  // namespace kelvo
