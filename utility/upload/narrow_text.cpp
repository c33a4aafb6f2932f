// SPDX-License-Identifier: MIT
// UTF-16 text converted to the narrow character encoding of the calling thread's locale.
#include "upload/narrow_text.h"

#include <climits>
#include <cwchar>

namespace kelvo {

std::string toLocaleNarrow(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  std::mbstate_t state{};
  char bytes[MB_LEN_MAX];
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDFFF) {
      const bool paired =
          c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF;
      if (!paired) {
        out.push_back('?');
        continue;
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    // wcrtomb follows the thread's locale (uselocale), else the global one.
    const size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
    if (n == static_cast<size_t>(-1)) {
      state = std::mbstate_t{};
      out.push_back('?');
    } else {
      out.append(bytes, n);
    }
  }
  return out;
}

}  // namespace kelvo
