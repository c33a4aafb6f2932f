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

// Writes bytes under a temporary name beside path and renames it into place: the target is
// either the complete new file or untouched. False on any failure (nothing left behind).
bool writeFileAtomically(const std::string& path, std::string_view bytes);

// A temporary name in the folder of path, unique to the call ("<path>.part-<pid>-<n>").
std::string siblingTempName(const std::string& path);

}  // namespace kelvo::ocr
