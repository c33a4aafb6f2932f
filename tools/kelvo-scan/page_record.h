// SPDX-License-Identifier: MIT
// PageRecord: what kelvo-scan wrote and read for one captured page.
#pragma once

#include <string>
#include <vector>

namespace kelvo::scan {

struct BarcodeRecord {
  std::string type;  // symbology name, "EAN-13"
  std::string text;
};

struct PageRecord {
  int capture = 0;        // the capture it came from, from 1
  std::string imagePath;  // the saved page
  int width = 0, height = 0;
  std::vector<BarcodeRecord> barcodes;
  bool ocrDone = false;
  bool ocrFailed = false;
  std::string text;            // recognised text (UTF-8)
  std::string textPath;        // beside the page, when written
  std::string searchablePath;  // searchable PDF beside the page, when written
};

}  // namespace kelvo::scan
