// SPDX-License-Identifier: MIT
// Reading and writing the resolution fields of image files, and sniffing their format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelvo::image {

struct Resolution {
  int x = 0;
  int y = 0;
};

// The format of encoded bytes (KELVO_FORMAT_*), 0 when unknown. Needs the first 12 bytes.
int sniffFormat(std::span<const uint8_t> head);

// Resolution stored in a file of the given format; 0 x 0 when it holds none.
Resolution readResolution(int format, std::span<const uint8_t> file);

// Sets the JFIF density of a JPEG stream in dots per inch (needs the JFIF APP0 segment that
// the encoder writes right after SOI). Returns false when there is none.
bool writeJfifDensity(std::vector<uint8_t>& jpeg, Resolution dpi);

// Inserts a pHYs chunk after IHDR of a PNG stream.
bool writePngPhys(std::vector<uint8_t>& png, Resolution dpi);

// Sets the pixels-per-metre fields of a BMP stream with a BITMAPINFOHEADER.
bool writeBmpDensity(std::vector<uint8_t>& bmp, Resolution dpi);

}  // namespace kelvo::image
