// SPDX-License-Identifier: MIT
// The image file formats a PDF page can be made from, and their type codes.
#include "pdf/image_format.h"

#include <cstring>

namespace kelvo {

namespace {

// memcmp compares all length bytes, including embedded zero bytes, and data shorter than the
// signature never matches.
bool startsWith(std::span<const uint8_t> data, const char* magic, size_t length) {
  return data.size() >= length && std::memcmp(data.data(), magic, length) == 0;
}

}  // namespace

std::optional<ImageFormat> sniffImageFormat(std::span<const uint8_t> data) {
  if (startsWith(data, "\xFF\xD8\xFF", 3)) return ImageFormat::Jpeg;
  if (startsWith(data, "\x89PNG\r\n\x1A\n", 8)) return ImageFormat::Png;
  if (startsWith(data, "II*\0", 4) || startsWith(data, "MM\0*", 4) ||
      startsWith(data, "II+\0", 4) || startsWith(data, "MM\0+", 4)) {
    return ImageFormat::Tiff;
  }
  if (startsWith(data, "GIF87a", 6) || startsWith(data, "GIF89a", 6)) return ImageFormat::Gif;
  // The two-byte BMP signature alone is weak, so the data must also hold at least 26 bytes.
  if (startsWith(data, "BM", 2) && data.size() >= 26) return ImageFormat::Bmp;
  return std::nullopt;
}

std::optional<ImageFormat> resolveImageFormat(std::span<const uint8_t> data, int typeCode) {
  // Codes outside 0 up to the largest enumerator are refused before the bytes are looked at. For
  // example, code 2 with PNG bytes sniffs as Png (3) and gives nothing, while code 0 gives Png.
  if (typeCode < 0 || typeCode > static_cast<int>(ImageFormat::Gif)) return std::nullopt;
  const std::optional<ImageFormat> found = sniffImageFormat(data);
  if (!found || (typeCode != 0 && static_cast<int>(*found) != typeCode)) return std::nullopt;
  return found;
}

}  // namespace kelvo
