// SPDX-License-Identifier: MIT
// printf-style formatting of UTF-16 formats into UTF-8 text.
#include "base/wide_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "base/utf.h"

namespace kelvo {

namespace {

enum class Size { kNone, kChar, kShort, kLong, kLongLong, kLongDouble, kSizeT, kIntMax, kPtrDiff };

struct Spec {
  std::string flags;
  int width = -1;
  int precision = -1;
  Size size = Size::kNone;
  bool narrowString = false;  // h size on s/c
};

std::string numberFormat(const Spec& spec, const char* length, char conversion) {
  std::string f(1, '%');
  f += spec.flags;
  if (spec.width >= 0) f += std::to_string(spec.width);
  if (spec.precision >= 0) {
    f += '.';
    f += std::to_string(spec.precision);
  }
  f += length;
  f += conversion;
  return f;
}

template <class T>
void appendNumber(std::string& out, const std::string& format, T value) {
  char buffer[512];
  int n = std::snprintf(buffer, sizeof buffer, format.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof buffer) {
    out.append(buffer, static_cast<size_t>(n));
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), format.c_str(), value);
    big.resize(static_cast<size_t>(n));
    out += big;
  }
}

// Pads a string measured in UTF-16 units to the spec's width.
void appendPadded(std::string& out, const Spec& spec, std::u16string_view text) {
  if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision)) {
    text = text.substr(0, static_cast<size_t>(spec.precision));
  }
  size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > text.size()
                   ? static_cast<size_t>(spec.width) - text.size()
                   : 0;
  bool left = spec.flags.find('-') != std::string::npos;
  if (!left) out.append(pad, ' ');
  out += toUtf8(text);
  if (left) out.append(pad, ' ');
}

}  // namespace

std::string formatWide(const char16_t* format, va_list args) {
  std::string out;
  if (!format) return out;
  va_list ap;
  va_copy(ap, args);
  std::u16string_view fmt(format, u16len(format));
  size_t i = 0;
  while (i < fmt.size()) {
    size_t next = fmt.find(u'%', i);
    if (next == std::u16string_view::npos) next = fmt.size();
    out += toUtf8(fmt.substr(i, next - i));
    i = next;
    if (i >= fmt.size()) break;
    size_t start = i++;
    if (i < fmt.size() && fmt[i] == u'%') {
      out += '%';
      ++i;
      continue;
    }
    Spec spec;
    while (i < fmt.size() && std::u16string_view(u"-+ #0").find(fmt[i]) != std::u16string_view::npos) {
      spec.flags += static_cast<char>(fmt[i++]);
    }
    if (i < fmt.size() && fmt[i] == u'*') {
      spec.width = va_arg(ap, int);
      if (spec.width < 0) {
        spec.flags += '-';
        spec.width = -spec.width;
      }
      ++i;
    } else {
      while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') {
        spec.width = (spec.width < 0 ? 0 : spec.width) * 10 + (fmt[i++] - u'0');
        if (spec.width > 4096) spec.width = 4096;
      }
    }
    if (i < fmt.size() && fmt[i] == u'.') {
      ++i;
      spec.precision = 0;
      if (i < fmt.size() && fmt[i] == u'*') {
        spec.precision = va_arg(ap, int);
        ++i;
      } else {
        while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') {
          spec.precision = spec.precision * 10 + (fmt[i++] - u'0');
          if (spec.precision > 4096) spec.precision = 4096;
        }
      }
    }
    if (i < fmt.size()) {
      switch (fmt[i]) {
        case u'h':
          ++i;
          if (i < fmt.size() && fmt[i] == u'h') {
            spec.size = Size::kChar;
            ++i;
          } else {
            spec.size = Size::kShort;
            spec.narrowString = true;
          }
          break;
        case u'l':
          ++i;
          if (i < fmt.size() && fmt[i] == u'l') {
            spec.size = Size::kLongLong;
            ++i;
          } else {
            spec.size = Size::kLong;
          }
          break;
        case u'w':
          ++i;
          spec.size = Size::kLong;
          break;
        case u'L':
          ++i;
          spec.size = Size::kLongDouble;
          break;
        case u'z':
          ++i;
          spec.size = Size::kSizeT;
          break;
        case u'j':
          ++i;
          spec.size = Size::kIntMax;
          break;
        case u't':
          ++i;
          spec.size = Size::kPtrDiff;
          break;
        default:
          break;
      }
    }
    if (i >= fmt.size()) {
      out += toUtf8(fmt.substr(start));
      break;
    }
    char16_t conv = fmt[i++];
    switch (conv) {
      case u'd':
      case u'i': {
        switch (spec.size) {
          case Size::kLong:
            appendNumber(out, numberFormat(spec, "l", 'd'), va_arg(ap, long));
            break;
          case Size::kLongLong:
            appendNumber(out, numberFormat(spec, "ll", 'd'), va_arg(ap, long long));
            break;
          case Size::kSizeT:
          case Size::kPtrDiff:
            appendNumber(out, numberFormat(spec, "t", 'd'), va_arg(ap, ptrdiff_t));
            break;
          case Size::kIntMax:
            appendNumber(out, numberFormat(spec, "j", 'd'), va_arg(ap, intmax_t));
            break;
          case Size::kChar:
            appendNumber(out, numberFormat(spec, "hh", 'd'), va_arg(ap, int));
            break;
          case Size::kShort:
            appendNumber(out, numberFormat(spec, "h", 'd'), va_arg(ap, int));
            break;
          default:
            appendNumber(out, numberFormat(spec, "", 'd'), va_arg(ap, int));
        }
        break;
      }
      case u'u':
      case u'o':
      case u'x':
      case u'X': {
        char c = static_cast<char>(conv);
        switch (spec.size) {
          case Size::kLong:
            appendNumber(out, numberFormat(spec, "l", c), va_arg(ap, unsigned long));
            break;
          case Size::kLongLong:
            appendNumber(out, numberFormat(spec, "ll", c), va_arg(ap, unsigned long long));
            break;
          case Size::kSizeT:
          case Size::kPtrDiff:
            appendNumber(out, numberFormat(spec, "z", c), va_arg(ap, size_t));
            break;
          case Size::kIntMax:
            appendNumber(out, numberFormat(spec, "j", c), va_arg(ap, uintmax_t));
            break;
          case Size::kChar:
            appendNumber(out, numberFormat(spec, "hh", c), va_arg(ap, unsigned));
            break;
          case Size::kShort:
            appendNumber(out, numberFormat(spec, "h", c), va_arg(ap, unsigned));
            break;
          default:
            appendNumber(out, numberFormat(spec, "", c), va_arg(ap, unsigned));
        }
        break;
      }
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G':
      case u'a':
      case u'A': {
        char c = static_cast<char>(conv);
        if (spec.size == Size::kLongDouble) {
          appendNumber(out, numberFormat(spec, "L", c), va_arg(ap, long double));
        } else {
          appendNumber(out, numberFormat(spec, "", c), va_arg(ap, double));
        }
        break;
      }
      case u'p':
        appendNumber(out, numberFormat(spec, "", 'p'), va_arg(ap, void*));
        break;
      case u'c':
      case u'C': {
        int unit = va_arg(ap, int);
        char16_t ch = static_cast<char16_t>(unit);
        if (spec.narrowString || conv == u'C') ch = static_cast<unsigned char>(unit);
        appendPadded(out, spec, std::u16string_view(&ch, 1));
        break;
      }
      case u's':
      case u'S': {
        bool narrow = conv == u'S' || spec.narrowString;
        if (spec.size == Size::kLong) narrow = false;  // %ls, %ws: UTF-16
        if (narrow) {
          const char* s = va_arg(ap, const char*);
          appendPadded(out, spec, toUtf16(s ? s : "(null)"));
        } else {
          const char16_t* s = va_arg(ap, const char16_t*);
          appendPadded(out, spec, s ? std::u16string_view(s, u16len(s)) : u"(null)");
        }
        break;
      }
      default:
        // Not a conversion: keep the text as written.
        out += toUtf8(fmt.substr(start, i - start));
        break;
    }
  }
  va_end(ap);
  return out;
}

}  // namespace kelvo
