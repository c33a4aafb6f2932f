// SPDX-License-Identifier: MIT
// Saved forms of recognised text: plain text, word-processor and spreadsheet files.
#include "ocr/ocr_documents.h"

#include "base/utf.h"

namespace kelvo::ocr {

namespace {

template <class F>
void forEachLine(std::u16string_view text, F&& f) {
  size_t start = 0;
  // Comparing with <= rather than < lets the loop visit the piece after a final '\n'. So "a\nb\n"
  // gives "a", "b", then an empty line flagged last, and an empty text gives one empty last line.
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    f(line, end == text.size());
    start = end + 1;
  }
}

// Works on UTF-8 bytes. Bytes of multi-byte characters are all 0x80 or above, so they pass through
// whole, and only single-byte controls are dropped.
std::string xmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control characters other than tab are not allowed in XML 1.0.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') break;
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string toRtf(std::u16string_view text) {
  std::string out =
      "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1"
      "{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\\f0\\fs24\n";
  // Paragraph marks go only between lines, so "a\nb" becomes "a\par\nb" and the last line gets
  // none.
  forEachLine(text, [&](std::u16string_view line, bool last) {
    for (char16_t c : line) {
      // Backslash and braces are RTF syntax, so they are written with a leading backslash.
      if (c == u'\\' || c == u'{' || c == u'}') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c == u'\t') {
        out += "\\tab ";
      } else if (c < 0x20) {
        continue;
      } else if (c < 0x80) {
        out += static_cast<char>(c);
      } else {
        // RTF takes a signed 16-bit value, then one fallback character for old readers.
        out += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?";
      }
    }
    if (!last) out += "\\par\n";
  });
  out += "}\n";
  return out;
}

std::string toSpreadsheetXml(std::u16string_view text) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<?mso-application progid=\"Excel.Sheet\"?>\n"
      "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
      " xmlns:o=\"urn:schemas-microsoft-com:office:office\"\n"
      " xmlns:x=\"urn:schemas-microsoft-com:office:excel\"\n"
      " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
      " <Worksheet ss:Name=\"OCR\">\n  <Table>\n";
  forEachLine(text, [&](std::u16string_view line, bool) {
    // A line that is empty or only spaces and tabs produces no row.
    if (line.find_first_not_of(u" \t") == std::u16string_view::npos) return;
    out += "   <Row><Cell><Data ss:Type=\"String\">" + xmlEscape(toUtf8(line)) +
           "</Data></Cell></Row>\n";
  });
  out += "  </Table>\n </Worksheet>\n</Workbook>\n";
  return out;
}

}  // namespace kelvo::ocr
