// SPDX-License-Identifier: MIT
// Reads the frame header and the stored resolution of a JPEG file without decoding it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace kelvo {

// What a page needs of a JPEG file that is embedded as it is.
struct JpegHeader {
  int width = 0;
  int height = 0;
  int components = 0;  // 1 grey, 3 colour, 4 CMYK
  double xDpi = 0;     // 0 when the file stores no resolution
  double yDpi = 0;
  bool adobe = false;  // an Adobe APP14 block: CMYK samples are stored inverted
};

// Walks the markers of a JPEG file: the frame must be baseline, extended or progressive Huffman
// with 8-bit samples and 1, 3 or 4 components, followed by a scan and an end-of-image marker.
// The resolution comes from the JFIF header, else from the Exif block. Returns nothing for data
// that a PDF reader could not show as it is (lossless or arithmetic coding, truncated files,
// stray bytes between markers).
std::optional<JpegHeader> parseJpegHeader(std::span<const uint8_t> data);

// True when libjpeg reads the file's tables and scan header (no pixels are decoded) and finds
// the frame size of header: damaged tables, which readers could not show at all, fail here.
bool jpegTablesReadable(std::span<const uint8_t> data, const JpegHeader& header);

}  // namespace kelvo
