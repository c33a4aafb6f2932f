// SPDX-License-Identifier: MIT
// Helpers shared by the video tests: pumping the test thread's messages, an owning image handle
// and a pixel comparison.
#pragma once

#include <chrono>
#include <cstring>
#include <functional>
#include <utility>

#include "kelvo/base.h"
#include "kelvo/image.h"

namespace kelvo::test {

// Runs the thread's messages until done() holds; false when the timeout passes first.
inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    bProcessMessages(10);
  }
  return true;
}

inline void pumpFor(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) bProcessMessages(10);
}

struct Image {
  KelvoImage* image = nullptr;
  Image() = default;
  explicit Image(KelvoImage* i) : image(i) {}
  Image(Image&& o) noexcept : image(std::exchange(o.image, nullptr)) {}
  Image& operator=(Image&& o) noexcept {
    std::swap(image, o.image);
    return *this;
  }
  ~Image() { iReleaseImage(image); }
  KelvoImage* get() const { return image; }
};

// Same size, same type and the same bytes in every row.
inline bool samePixels(const KelvoImage* a, const KelvoImage* b) {
  if (!a || !b || iGetImageWidth(a) != iGetImageWidth(b) ||
      iGetImageHeight(a) != iGetImageHeight(b) || iGetImageType(a) != iGetImageType(b))
    return false;
  const size_t row = size_t(iGetImageWidth(a)) * (iGetImageType(a) == 1 ? 3 : 1);
  for (int y = 0; y < iGetImageHeight(a); ++y)
    if (std::memcmp(iGetImageBits(a) + size_t(y) * size_t(iGetImagePitch(a)),
                    iGetImageBits(b) + size_t(y) * size_t(iGetImagePitch(b)), row) != 0)
      return false;
  return true;
}

}  // namespace kelvo::test
