// SPDX-License-Identifier: MIT
// Saved forms of recognised text: plain text, word-processor and spreadsheet files.
#pragma once

#include <string>
#include <string_view>

namespace kelvo::ocr {

// Rich Text Format with every non-ASCII character as a \u escape; one paragraph per line.
std::string toRtf(std::u16string_view text);

// An Excel 2003 XML workbook (opened as a sheet by Office and LibreOffice) with one row per
// non-empty line of text.
std::string toSpreadsheetXml(std::u16string_view text);

}  // namespace kelvo::ocr
