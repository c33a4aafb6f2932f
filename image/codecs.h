// SPDX-License-Identifier: MIT
// Decoding and encoding of image files for KelvoImage.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kelvo/image.h"

namespace kelvo::image {

// Decodes a whole file held in memory. flag 0 keeps grey pictures grey, 1 gives colour.
// Null for anything that is not a complete picture of a known format.
KelvoImage* decodeImage(std::span<const uint8_t> file, int flag);

// Encodes the ROI of a valid image; empty on failure. quality 1-100.
std::vector<uint8_t> encodeImage(const KelvoImage* image, int format, int quality);

// The format that a file name's extension asks for, 0 when none.
int formatForPath(const std::string& path);

// Reads a whole file; false when it cannot be read.
bool readFile(const std::string& path, std::vector<uint8_t>& out);

// Writes data to path through a temporary file in the same folder that is renamed over path
// at the end, so a failure never leaves a partial file under path.
bool writeFileAtomically(const std::string& path, std::span<const uint8_t> data);

}  // namespace kelvo::image
