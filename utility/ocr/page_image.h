// SPDX-License-Identifier: MIT
// The pixels handed to the engine: the image's region, rows top-down, RGB or grey.
#pragma once

#include <vector>

namespace kelvo::ocr {

struct PageImage {
  std::vector<unsigned char> pixels;
  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;  // 3 (RGB) or 1 (grey)
  int stride = 0;
  int dpi = 0;
};

}  // namespace kelvo::ocr
