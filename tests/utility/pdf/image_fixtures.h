// SPDX-License-Identifier: MIT
// Small encoded image files made in memory for the PDF and printing tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::test {

struct Rgb {
  uint8_t r, g, b;
};

// Resolution stored in a file: unit 0 none, 1 per inch, 2 per centimetre.
struct Density {
  int unit = 0;
  int x = 0;
  int y = 0;
};

// A JPEG (quality 95) whose left half is `left` and right half `right`, with a JFIF density.
std::vector<uint8_t> makeJpeg(int width, int height, Rgb left, Rgb right, Density density = {},
                              bool grey = false);

// The same JPEG with its resolution in an Exif block instead (JFIF units 0).
std::vector<uint8_t> makeExifJpeg(int width, int height, Rgb colour, int xDpi, int yDpi);

// The pixel (x, y) of the pattern images: every pixel distinct enough to show resampling.
Rgb patternPixel(int x, int y);

// An 8-bit RGB PNG of the pattern, with a pHYs chunk when dpi > 0.
std::vector<uint8_t> makePng(int width, int height, int dpi);

struct TiffPage {
  int width;
  int height;
  Rgb colour;
  Density density;
};

// A TIFF with one directory per page (RGB, LZW).
std::vector<uint8_t> makeTiff(const std::vector<TiffPage>& pages, const std::string& workFolder);

// A 24-bit BMP of one colour, with its resolution in pixels per metre.
std::vector<uint8_t> makeBmp(int width, int height, Rgb colour, int xDpi, int yDpi);

// A 4 x 2 GIF: left half red, right half blue.
std::vector<uint8_t> smallGif();

// Writes bytes to path; false on failure.
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace kelvo::test
