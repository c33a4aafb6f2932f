// SPDX-License-Identifier: MIT
// Logging of failed KelvoImage exports.
#include "image/export_guard.h"

#include "base/utf.h"
#include "kelvo/base.h"

namespace kelvo::image {

void logFailure(const char* function, const char* what) noexcept {
  try {
    const std::u16string fn = toUtf16(function);
    const std::u16string text = toUtf16(what);
    bWriteInfo(4, u"[image] %s: %s", fn.c_str(), text.c_str());
  } catch (...) {
    // Nothing more can be done without memory.
  }
}

}  // namespace kelvo::image
