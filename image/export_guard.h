// SPDX-License-Identifier: MIT
// The catch barrier every KelvoImage export runs in.
#pragma once

#include <exception>
#include <new>
#include <string>

namespace kelvo::image {

// Writes "[image] <function>: <what>" to the kit's log.
void logFailure(const char* function, const char* what) noexcept;

// Runs body; any exception becomes failure plus a log line naming the function.
template <typename R, typename Body>
R guarded(const char* function, R failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    logFailure(function, "out of memory");
  } catch (const std::exception& e) {
    logFailure(function, e.what());
  } catch (...) {
    logFailure(function, "unknown exception");
  }
  return failure;
}

}  // namespace kelvo::image
