// SPDX-License-Identifier: MIT
// The image file formats a PDF page can be made from, and their type codes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace kelvo {

// The values are the callers' type codes (0 asks for detection).
enum class ImageFormat { Bmp = 1, Jpeg = 2, Png = 3, Tiff = 4, Gif = 5 };

// The format that the first bytes of an image file announce, if any.
std::optional<ImageFormat> sniffImageFormat(std::span<const uint8_t> data);

// The format to read data as for a type code: 0 takes what the bytes announce; 1-5 must match
// them. Nothing for another code or a mismatch.
std::optional<ImageFormat> resolveImageFormat(std::span<const uint8_t> data, int typeCode);

}  // namespace kelvo
