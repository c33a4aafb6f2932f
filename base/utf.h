// SPDX-License-Identifier: MIT
// UTF-16 <-> UTF-8 conversion and the kit's rule for copying names into callers' buffers.
#pragma once

#include <string>
#include <string_view>

namespace kelvo {

// Length in code units of a null-terminated UTF-16 string; 0 for null.
size_t u16len(const char16_t* s);

// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD. Null gives "".
std::string toUtf8(std::u16string_view s);
std::string toUtf8(const char16_t* s);

// UTF-8 to UTF-16. Invalid sequences become U+FFFD.
std::u16string toUtf16(std::string_view s);

// Copies src into dst of capacity units: zeroes the whole buffer first, cuts the name so that it
// and its terminator fit, and returns the copied length plus 1. Returns 0 when dst is null or
// capacity is not positive (nothing written).
int copyName(char16_t* dst, int capacity, std::u16string_view src);

}  // namespace kelvo
