// SPDX-License-Identifier: MIT
// The simulated reader's compressed photo format (.wlt) and its decoding to a 24-bit BMP.
#include "wlt_photo.h"

#include <cstdio>
#include <memory>

namespace kelvo::sim {

namespace {

// Values are little-endian, low byte first. Bits above 16 are dropped.
void putU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  putU16(out, v & 0xFFFF);
  putU16(out, v >> 16);
}

uint32_t getU16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// This keeps the top 5, 6 and 5 bits of red, green and blue. For example, 0xFFFFFF becomes 0xFFFF.
uint16_t toRgb565(uint32_t rgb) {
  const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

uint32_t fromRgb565(uint32_t v) {
  const uint32_t r5 = (v >> 11) & 0x1F, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
  // Spread the bits so that full intensity stays 255.
  const uint32_t r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4), b = (b5 << 3) | (b5 >> 2);
  return (r << 16) | (g << 8) | b;
}

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};

}  // namespace

// The header is the four magic bytes, 16-bit width and height, one byte each for columns and rows,
// then two zero bytes. After it comes one RGB565 value per cell, row by row.
std::vector<uint8_t> encodeWlt(const WltPhoto& photo) {
  std::vector<uint8_t> out = {'K', 'W', 'L', 'T'};
  putU16(out, static_cast<uint32_t>(photo.width));
  putU16(out, static_cast<uint32_t>(photo.height));
  // Columns and rows are stored in one byte each, so counts above 255 wrap.
  out.push_back(static_cast<uint8_t>(photo.columns));
  out.push_back(static_cast<uint8_t>(photo.rows));
  putU16(out, 0);
  for (uint32_t c : photo.cells) putU16(out, toRgb565(c));
  return out;
}

std::optional<WltPhoto> decodeWlt(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kWltHeaderSize) return std::nullopt;
  if (data[0] != 'K' || data[1] != 'W' || data[2] != 'L' || data[3] != 'T') return std::nullopt;
  WltPhoto photo;
  photo.width = static_cast<int>(getU16(data + 4));
  photo.height = static_cast<int>(getU16(data + 6));
  photo.columns = data[8];
  photo.rows = data[9];
  if (photo.width < 1 || photo.width > 1024 || photo.height < 1 || photo.height > 1024 ||
      photo.columns < 1 || photo.rows < 1)
    return std::nullopt;
  const size_t cells = static_cast<size_t>(photo.columns) * static_cast<size_t>(photo.rows);
  // The size must match exactly, with no trailing bytes. For example, 17 x 21 = 357 cells needs
  // the header plus 714 bytes.
  if (size != kWltHeaderSize + 2 * cells) return std::nullopt;
  photo.cells.reserve(cells);
  for (size_t i = 0; i < cells; ++i)
    photo.cells.push_back(fromRgb565(getU16(data + kWltHeaderSize + 2 * i)));
  return photo;
}

std::vector<uint8_t> wltToBmp(const WltPhoto& photo) {
  // Each BMP row is padded to a multiple of 4 bytes. For example, width 102 gives 306 bytes, and
  // (306 + 3) & ~3 = 308, so 2 padding bytes.
  const uint32_t rowBytes = (static_cast<uint32_t>(photo.width) * 3 + 3) & ~3u;
  const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(photo.height);
  std::vector<uint8_t> out = {'B', 'M'};
  putU32(out, 54 + imageBytes);  // file size
  putU32(out, 0);
  putU32(out, 54);  // offset of the pixels
  putU32(out, 40);  // BITMAPINFOHEADER
  putU32(out, static_cast<uint32_t>(photo.width));
  putU32(out, static_cast<uint32_t>(photo.height));  // positive: bottom-up rows
  putU16(out, 1);
  putU16(out, 24);
  putU32(out, 0);  // uncompressed
  putU32(out, imageBytes);
  putU32(out, 3780);  // 96 DPI
  putU32(out, 3780);
  putU32(out, 0);
  putU32(out, 0);
  out.reserve(out.size() + imageBytes);
  // The rows are written bottom-up, last image row first, to match the positive height in the
  // header.
  for (int y = photo.height - 1; y >= 0; --y) {
    // Each pixel takes the colour of the cell it falls in, scaled down. For example, with height
    // 126 and 21 rows, y = 125 maps to 125 * 21 / 126 = 20, the last cell row.
    const int cellRow = y * photo.rows / photo.height;
    for (int x = 0; x < photo.width; ++x) {
      const int cellColumn = x * photo.columns / photo.width;
      const uint32_t c = photo.cells[static_cast<size_t>(cellRow * photo.columns + cellColumn)];
      out.push_back(static_cast<uint8_t>(c));        // blue
      out.push_back(static_cast<uint8_t>(c >> 8));   // green
      out.push_back(static_cast<uint8_t>(c >> 16));  // red
    }
    for (uint32_t pad = static_cast<uint32_t>(photo.width) * 3; pad < rowBytes; ++pad)
      out.push_back(0);
  }
  return out;
}

std::optional<std::vector<uint8_t>> readFile(const std::string& path, size_t maxSize) {
  std::unique_ptr<FILE, FileCloser> f(fopen(path.c_str(), "rbe"));
  if (!f) return std::nullopt;
  std::vector<uint8_t> data;
  uint8_t buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f.get())) > 0) {
    data.insert(data.end(), buffer, buffer + n);
    // Once more than maxSize bytes have been read, the whole read fails. A file of exactly maxSize
    // bytes is accepted, and an empty file gives an empty vector.
    if (data.size() > maxSize) return std::nullopt;
  }
  // fread returning 0 means either the end of the file or an error. ferror tells them apart.
  if (ferror(f.get())) return std::nullopt;
  return data;
}

}  // namespace kelvo::sim
