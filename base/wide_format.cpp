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

// The length modifier read from the format. It selects both the va_arg type and the length text
// passed to snprintf.
enum class Size { kNone, kChar, kShort, kLong, kLongLong, kLongDouble, kSizeT, kIntMax, kPtrDiff };

// One parsed conversion spec. A width or precision of -1 means none was given, and flags are kept
// as narrow chars so they can be put back into a narrow format.
struct Field {
  std::string flags;
  int width = -1;
  int precision = -1;
  Size size = Size::kNone;
  bool narrowString = false;  // h size on s/c
};

// Rebuilds a narrow printf spec from resolved numbers, so a '*' never reaches snprintf. For
// example, flags "0", width 8, no precision, length "l" and conversion 'x' give "%08lx".
std::string numberFormat(const Field& field, const char* length, char conversion) {
  std::string f(1, '%');
  f += field.flags;
  if (field.width >= 0) f += std::to_string(field.width);
  if (field.precision >= 0) {
    f += '.';
    f += std::to_string(field.precision);
  }
  f += length;
  f += conversion;
  return f;
}

template <class T>
void appendNumber(std::string& out, const std::string& format, T value) {
  // snprintf returns the full length it needs. Output that does not fit the stack buffer, such as
  // a wide %.600f, is formatted again into a string with room for the terminator, which is then
  // trimmed. A negative result appends nothing.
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

// Pads a string measured in UTF-16 units to the field's width.
void appendPadded(std::string& out, const Field& field, std::u16string_view text) {
  // Truncation comes before padding, and both count UTF-16 units, not UTF-8 bytes. For example,
  // "é" at width 3 gets two spaces but takes two bytes itself.
  if (field.precision >= 0 && text.size() > static_cast<size_t>(field.precision)) {
    text = text.substr(0, static_cast<size_t>(field.precision));
  }
  size_t pad = field.width > 0 && static_cast<size_t>(field.width) > text.size()
                   ? static_cast<size_t>(field.width) - text.size()
                   : 0;
  // This also catches the '-' that formatWide adds for a negative '*' width.
  bool left = field.flags.find('-') != std::string::npos;
  if (!left) out.append(pad, ' ');
  out += toUtf8(text);
  if (left) out.append(pad, ' ');
}

}  // namespace

std::string formatWide(const char16_t* format, va_list args) {
  std::string out;
  if (!format) return out;
  va_list ap;
  // All va_arg reads go through the copy, which is ended before returning, and the caller's list
  // is not advanced.
  va_copy(ap, args);
  std::u16string_view fmt(format, u16len(format));
  size_t i = 0;
  while (i < fmt.size()) {
    size_t next = fmt.find(u'%', i);
    if (next == std::u16string_view::npos) next = fmt.size();
    out += toUtf8(fmt.substr(i, next - i));
    i = next;
    if (i >= fmt.size()) break;
    // The position of '%' is kept so that an unfinished or unknown spec can be copied back as
    // written.
    size_t start = i++;
    if (i < fmt.size() && fmt[i] == u'%') {
      out += '%';
      ++i;
      continue;
    }
    Field field;
    while (i < fmt.size() && std::u16string_view(u"-+ #0").find(fmt[i]) != std::u16string_view::npos) {
      field.flags += static_cast<char>(fmt[i++]);
    }
    if (i < fmt.size() && fmt[i] == u'*') {
      // As in printf, a negative width read from the arguments means left-justify with its
      // absolute value.
      field.width = va_arg(ap, int);
      if (field.width < 0) {
        field.flags += '-';
        field.width = -field.width;
      }
      ++i;
    } else {
      while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') {
        // The clamp is applied after each digit, so long runs cannot overflow. For example,
        // "99999" reaches 9999, is capped to 4096, and stays at 4096.
        field.width = (field.width < 0 ? 0 : field.width) * 10 + (fmt[i++] - u'0');
        if (field.width > 4096) field.width = 4096;
      }
    }
    if (i < fmt.size() && fmt[i] == u'.') {
      ++i;
      // A '.' with no digits after it means precision 0.
      field.precision = 0;
      if (i < fmt.size() && fmt[i] == u'*') {
        // A negative precision taken from the arguments counts as none, since numberFormat and
        // appendPadded use it only when it is 0 or more.
        field.precision = va_arg(ap, int);
        ++i;
      } else {
        while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') {
          field.precision = field.precision * 10 + (fmt[i++] - u'0');
          if (field.precision > 4096) field.precision = 4096;
        }
      }
    }
    if (i < fmt.size()) {
      switch (fmt[i]) {
        case u'h':
          ++i;
          if (i < fmt.size() && fmt[i] == u'h') {
            field.size = Size::kChar;
            ++i;
          } else {
            field.size = Size::kShort;
            // A single h also makes %hs and %hc narrow, while hh does not.
            field.narrowString = true;
          }
          break;
        case u'l':
          ++i;
          if (i < fmt.size() && fmt[i] == u'l') {
            field.size = Size::kLongLong;
            ++i;
          } else {
            field.size = Size::kLong;
          }
          break;
        // w is treated as l, so %ws reads a UTF-16 string like %ls.
        case u'w':
          ++i;
          field.size = Size::kLong;
          break;
        case u'L':
          ++i;
          field.size = Size::kLongDouble;
          break;
        case u'z':
          ++i;
          field.size = Size::kSizeT;
          break;
        case u'j':
          ++i;
          field.size = Size::kIntMax;
          break;
        case u't':
          ++i;
          field.size = Size::kPtrDiff;
          break;
        default:
          break;
      }
    }
    // When the format ends inside a spec, the rest is copied from '%' as literal text.
    if (i >= fmt.size()) {
      out += toUtf8(fmt.substr(start));
      break;
    }
    char16_t conv = fmt[i++];
    switch (conv) {
      case u'd':
      case u'i': {
        switch (field.size) {
          case Size::kLong:
            appendNumber(out, numberFormat(field, "l", 'd'), va_arg(ap, long));
            break;
          case Size::kLongLong:
            appendNumber(out, numberFormat(field, "ll", 'd'), va_arg(ap, long long));
            break;
          // Signed %zd and %td both read a ptrdiff_t and print with t; the unsigned branch reads a
          // size_t and prints with z for both.
          case Size::kSizeT:
          case Size::kPtrDiff:
            appendNumber(out, numberFormat(field, "t", 'd'), va_arg(ap, ptrdiff_t));
            break;
          case Size::kIntMax:
            appendNumber(out, numberFormat(field, "j", 'd'), va_arg(ap, intmax_t));
            break;
          // Arguments of type char and short arrive promoted to int, so an int is read, and the hh
          // or h in the narrow format narrows it on output.
          case Size::kChar:
            appendNumber(out, numberFormat(field, "hh", 'd'), va_arg(ap, int));
            break;
          case Size::kShort:
            appendNumber(out, numberFormat(field, "h", 'd'), va_arg(ap, int));
            break;
          default:
            appendNumber(out, numberFormat(field, "", 'd'), va_arg(ap, int));
        }
        break;
      }
      case u'u':
      case u'o':
      case u'x':
      case u'X': {
        char c = static_cast<char>(conv);
        switch (field.size) {
          case Size::kLong:
            appendNumber(out, numberFormat(field, "l", c), va_arg(ap, unsigned long));
            break;
          case Size::kLongLong:
            appendNumber(out, numberFormat(field, "ll", c), va_arg(ap, unsigned long long));
            break;
          case Size::kSizeT:
          case Size::kPtrDiff:
            appendNumber(out, numberFormat(field, "z", c), va_arg(ap, size_t));
            break;
          case Size::kIntMax:
            appendNumber(out, numberFormat(field, "j", c), va_arg(ap, uintmax_t));
            break;
          case Size::kChar:
            appendNumber(out, numberFormat(field, "hh", c), va_arg(ap, unsigned));
            break;
          case Size::kShort:
            appendNumber(out, numberFormat(field, "h", c), va_arg(ap, unsigned));
            break;
          default:
            appendNumber(out, numberFormat(field, "", c), va_arg(ap, unsigned));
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
        // Only L changes the argument type; l on a floating conversion still reads a double.
        if (field.size == Size::kLongDouble) {
          appendNumber(out, numberFormat(field, "L", c), va_arg(ap, long double));
        } else {
          appendNumber(out, numberFormat(field, "", c), va_arg(ap, double));
        }
        break;
      }
      case u'p':
        appendNumber(out, numberFormat(field, "", 'p'), va_arg(ap, void*));
        break;
      case u'c':
      case u'C': {
        // The argument is read as an int. %hc and %C keep its low byte, so 0x1E9 prints as U+00E9,
        // while %c keeps the low 16 bits as one UTF-16 unit.
        int unit = va_arg(ap, int);
        char16_t ch = static_cast<char16_t>(unit);
        if (field.narrowString || conv == u'C') ch = static_cast<unsigned char>(unit);
        appendPadded(out, field, std::u16string_view(&ch, 1));
        break;
      }
      case u's':
      case u'S': {
        // Narrow strings are decoded to UTF-16 first, so width and precision count units for them
        // too. An l or w size overrides %S.
        bool narrow = conv == u'S' || field.narrowString;
        if (field.size == Size::kLong) narrow = false;  // %ls, %ws: UTF-16
        if (narrow) {
          const char* s = va_arg(ap, const char*);
          appendPadded(out, field, toUtf16(s ? s : "(null)"));
        } else {
          const char16_t* s = va_arg(ap, const char16_t*);
          appendPadded(out, field, s ? std::u16string_view(s, u16len(s)) : u"(null)");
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
