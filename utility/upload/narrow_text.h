// SPDX-License-Identifier: MIT
// UTF-16 text converted to the narrow character encoding of the calling thread's locale.
#pragma once

#include <string>
#include <string_view>

namespace kelvo {

// Converts s to the multibyte encoding of the thread's LC_CTYPE locale (UTF-8 under a UTF-8
// locale, ASCII under "C"). A character that the encoding cannot hold becomes "?".
std::string toLocaleNarrow(std::u16string_view s);

}  // namespace kelvo
