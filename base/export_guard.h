// SPDX-License-Identifier: MIT
// The catch barrier of every export: no exception leaves the kit.
#pragma once

#include <exception>
#include <utility>

#include "kelvo/base.h"

namespace kelvo {

// Runs body and returns its result; an exception becomes failure and one log line naming the
// export. Use: return guarded(u"dCreateDev", nullptr, [&] { ... });
template <class R, class F>
R guarded(const char16_t* exportName, R failure, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (const std::exception& e) {
    bWriteInfo(4, u"%s: exception: %S", exportName, e.what());
  } catch (...) {
    bWriteInfo(4, u"%s: unknown exception", exportName);
  }
  return failure;
}

// The same for exports that return nothing.
template <class F>
void guardedVoid(const char16_t* exportName, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (const std::exception& e) {
    bWriteInfo(4, u"%s: exception: %S", exportName, e.what());
  } catch (...) {
    bWriteInfo(4, u"%s: unknown exception", exportName);
  }
}

}  // namespace kelvo
