// SPDX-License-Identifier: MIT
// Reads PDF files back with independent tools (pdfinfo, qpdf, pdfimages, pdftoppm).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::test {

struct CommandResult {
  int status = -1;  // exit status, -1 when the command did not run or was killed
  std::string output;
};

// Runs a shell command and collects its standard output.
CommandResult runCommand(const std::string& command);

// Quotes a path for the shell.
std::string shellQuote(const std::string& text);

struct PageSize {
  double width = 0;  // points
  double height = 0;
};

struct PdfInfo {
  bool ok = false;
  std::string version;  // "1.4"
  int pages = 0;
  std::vector<PageSize> sizes;  // one per page
};

PdfInfo pdfInfo(const std::string& path);

// qpdf --check passes (exit status 0, no warnings).
bool qpdfCheck(const std::string& path);

struct EmbeddedImage {
  int page = 0;
  int width = 0;
  int height = 0;
  std::string color;     // "rgb", "gray", "cmyk"
  std::string encoding;  // "jpeg", "image", ...
};

std::vector<EmbeddedImage> pdfImages(const std::string& path);

// One page rendered to 8-bit RGB.
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;

  bool empty() const { return rgb.empty(); }
  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Renders page (1-based) at dpi with pdftoppm.
Raster renderPage(const std::string& path, int page, int dpi);

// Extracts the images of a page (1-based) as stored (pdfimages writes PPM or PGM), as RGB.
std::vector<Raster> extractImages(const std::string& path, int page, const std::string& workFolder);

// Reads a whole file; empty when missing.
std::vector<uint8_t> readBytes(const std::string& path);

// Colours within tolerance per channel.
bool near(const uint8_t* rgb, int r, int g, int b, int tolerance);

}  // namespace kelvo::test
