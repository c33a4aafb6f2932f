// SPDX-License-Identifier: MIT
// Helpers shared by the KelvoImage tests: owned handles, fixtures, pixel access.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "kelvo/image.h"

namespace kelvo::test {

// ImagePtr frees its image with iReleaseImage when it leaves scope; unique_ptr skips the deleter
// when it holds null, as after a failed create.
struct ImageDeleter {
  void operator()(KelvoImage* image) const { iReleaseImage(image); }
};
using ImagePtr = std::unique_ptr<KelvoImage, ImageDeleter>;

// Test files are read from $KELVO_TEST_DATA/image/. Without that variable, tests/data is used,
// relative to the working directory.
inline std::string dataPath(const std::string& name) {
  const char* root = std::getenv("KELVO_TEST_DATA");
  return std::string(root != nullptr ? root : "tests/data") + "/image/" + name;
}

// Each byte becomes one UTF-16 unit, so the result matches the text only for ASCII input.
inline std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct Bgr {
  uint8_t b, g, r;
  bool operator==(const Bgr&) const = default;
};

// Pixel of the whole image (not the ROI); a grey pixel repeats its value.
inline Bgr pixelAt(const KelvoImage* image, int x, int y) {
  // The row offset is computed in size_t before it is added to the pixel pointer.
  const uint8_t* row = iGetImageBits(image) + static_cast<size_t>(y) * iGetImagePitch(image);
  // A grey pixel is one byte, reported in all three channels.
  if (iGetImageType(image) == KELVO_IMAGE_GRAY) return {row[x], row[x], row[x]};
  return {row[x * 3], row[x * 3 + 1], row[x * 3 + 2]};
}

inline void setPixel(KelvoImage* image, int x, int y, Bgr value) {
  uint8_t* row = iGetImageBits(image) + static_cast<size_t>(y) * iGetImagePitch(image);
  if (iGetImageType(image) == KELVO_IMAGE_GRAY) {
    // A grey image stores only the green channel of the value.
    row[x] = value.g;
  } else {
    row[x * 3] = value.b;
    row[x * 3 + 1] = value.g;
    row[x * 3 + 2] = value.r;
  }
}

inline void fill(KelvoImage* image, Bgr value) {
  for (int y = 0; y < iGetImageHeight(image); ++y)
    for (int x = 0; x < iGetImageWidth(image); ++x) setPixel(image, x, y, value);
}

}  // namespace kelvo::test
