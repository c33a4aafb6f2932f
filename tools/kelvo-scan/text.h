// SPDX-License-Identifier: MIT
// Text helpers of kelvo-scan: UTF-8 and the kit's UTF-16 strings.
#pragma once

#include <string>
#include <string_view>

namespace kelvo::scan {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::u16string toUtf16(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view text);

}  // namespace kelvo::scan
