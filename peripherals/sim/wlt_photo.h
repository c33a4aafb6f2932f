// SPDX-License-Identifier: MIT
// The simulated reader's compressed photo format (.wlt) and its decoding to a 24-bit BMP.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::sim {

// A .wlt photo of the simulated reader: a coarse grid of colour cells that decodes to a
// width x height picture, each pixel taking the colour of the cell it falls in. Layout,
// little-endian:
//   0  "KWLT"
//   4  width (u16), 6 height (u16), both 1 to 1024
//   8  columns (u8), 9 rows (u8), both at least 1
//   10 reserved (u16, 0)
//   12 columns x rows cell colours, RGB565 (u16), row by row from the top
// A photo must fit the reader's 1024-byte photo block.
struct WltPhoto {
  int width = 0;
  int height = 0;
  int columns = 0;
  int rows = 0;
  std::vector<uint32_t> cells;  // 0x00RRGGBB, row by row
};

constexpr size_t kWltHeaderSize = 12;

std::vector<uint8_t> encodeWlt(const WltPhoto& photo);
std::optional<WltPhoto> decodeWlt(const uint8_t* data, size_t size);

// The decoded picture as a bottom-up 24-bit BMP file.
std::vector<uint8_t> wltToBmp(const WltPhoto& photo);

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::vector<uint8_t>> readFile(const std::string& path, size_t maxSize);

}  // namespace kelvo::sim
