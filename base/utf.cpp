// SPDX-License-Identifier: MIT
// UTF-16 <-> UTF-8 conversion and the kit's rule for copying names into callers' buffers.
#include "base/utf.h"

#include <algorithm>
#include <cstring>

namespace kelvo {

namespace {

// U+FFFD takes the place of each unpaired surrogate in toUtf8 and of each rejected UTF-8 byte or
// sequence in toUtf16.
constexpr char32_t kReplacement = 0xFFFD;

// Picks a 1 to 4 byte encoding by range. Callers never pass more than U+10FFFF, so the last
// branch's lead byte stays within 0xF0 to 0xF4. For example, U+00E9 takes the two-byte branch:
// 0xC0|0x03 = 0xC3 and 0x80|0x29 = 0xA9.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Values from U+10000 up become a surrogate pair. For U+1F600, subtracting 0x10000 leaves 0xF600,
// which gives the high unit 0xD800+0x3D = 0xD83D and the low unit 0xDC00+0x200 = 0xDE00.
void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace

size_t u16len(const char16_t* s) {
  if (!s) return 0;
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

std::string toUtf8(std::u16string_view s) {
  std::string out;
  // Each unit yields at least one byte, so this size is a lower bound for the output.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A high surrogate joins a following low one, and i then skips the low half. For example,
    // 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone high or low
    // surrogate yields one U+FFFD per unit.
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}

std::string toUtf8(const char16_t* s) { return s ? toUtf8(std::u16string_view(s, u16len(s))) : ""; }

std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  // No sequence yields more UTF-16 units than it has bytes, so this size is an upper bound for the
  // output.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t len;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      len = 4;
    } else {
      appendUtf16(out, kReplacement);
      ++i;
      continue;
    }
    // On failure only the lead byte is consumed, and the next byte is read again as a lead. For
    // example, a trailing "\xE2\x82" is short of its third byte and yields U+FFFD, and then the
    // stray 0x82 yields a second one.
    bool ok = i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      auto cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) {
        ok = false;
      } else {
        cp = (cp << 6) | (cb & 0x3F);
      }
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // For example, C0 80 decodes to 0, which is below kMin[2] = 0x80. F4 90 80 80 decodes to
    // 0x110000, which is above U+10FFFF.
    if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      appendUtf16(out, kReplacement);
      ++i;
      continue;
    }
    appendUtf16(out, cp);
    i += len;
  }
  return out;
}

int copyName(char16_t* dst, int capacity, std::u16string_view src) {
  if (!dst || capacity <= 0) return 0;
  std::memset(dst, 0, sizeof(char16_t) * static_cast<size_t>(capacity));
  // Subtracting 1 from capacity keeps the last unit free. Since the buffer was zeroed, that unit
  // is already the terminator.
  size_t n = std::min(src.size(), static_cast<size_t>(capacity - 1));
  // Do not cut a surrogate pair in half.
  if (n > 0 && n < src.size() && src[n - 1] >= 0xD800 && src[n - 1] <= 0xDBFF) --n;
  // For example, capacity 3 with "a" followed by a surrogate pair starts with n = 2. src[1] is a
  // high surrogate, so n drops to 1 and the call returns 2.
  std::copy_n(src.data(), n, dst);
  return static_cast<int>(n) + 1;
}

}  // namespace kelvo
