// SPDX-License-Identifier: MIT
// printf-style formatting of UTF-16 formats into UTF-8 text.
#pragma once

#include <cstdarg>
#include <string>

namespace kelvo {

// Formats like wide printf: flags "-+ #0", width and precision (digits or '*'), sizes hh h l ll
// L z j t, conversions d i u o x X p c C s S f F e E g G a A %. %s (and %ls, %ws) take a UTF-16
// string, %S and %hs a UTF-8 string, %c a UTF-16 unit; widths and precisions of strings count
// UTF-16 units. An unknown conversion is copied as it stands. Null strings print as "(null)".
std::string formatWide(const char16_t* format, va_list args);

}  // namespace kelvo
