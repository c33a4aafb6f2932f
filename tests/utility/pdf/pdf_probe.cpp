// SPDX-License-Identifier: MIT
// Reads PDF files back with independent tools (pdfinfo, qpdf, pdfimages, pdftoppm).
#include "utility/pdf/pdf_probe.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <sys/wait.h>

namespace kelvo::test {

// The child's output is read until end of file before pclose, so a tool that writes a lot cannot
// block on a full pipe. Only standard output is collected: callers add 2>&1 or 2>/dev/null to the
// command to choose what happens to standard error.
CommandResult runCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  // A child that ended by a signal, or a pclose failure, gives -1. A failed popen returns the
  // default result: status -1 and empty output.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Wraps the text in single quotes, inside which the shell expands nothing. Each embedded quote
// becomes '\'', which closes the quote, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'.
std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

PdfInfo pdfInfo(const std::string& path) {
  PdfInfo info;
  // With -f 1 -l 100000, pdfinfo prints a "Page N size:" line for every page up to that bound, not
  // only the first. Standard error is merged in, but lines with unknown prefixes are ignored.
  const CommandResult r = runCommand("pdfinfo -f 1 -l 100000 " + shellQuote(path) + " 2>&1");
  // A failing pdfinfo leaves ok false, pages 0 and sizes empty, so callers can tell a missing or
  // broken file from a document with no pages.
  if (r.status != 0) return info;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("PDF version:", 0) == 0) {
      // Skips the spaces after the 12-character prefix: "PDF version:    1.4" gives "1.4".
      info.version = line.substr(line.find_first_not_of(' ', 12));
    } else if (line.rfind("Pages:", 0) == 0) {
      // The text after the 6-character "Pages:" goes to atoi, which skips the leading blanks
      // itself.
      info.pages = std::atoi(line.c_str() + 6);
    } else if (line.rfind("Page ", 0) == 0 && line.find(" size:") != std::string::npos) {
      PageSize size;
      const size_t colon = line.find("size:");
      if (std::sscanf(line.c_str() + colon + 5, " %lf x %lf", &size.width, &size.height) == 2) {
        info.sizes.push_back(size);
      }
    }
  }
  info.ok = true;
  return info;
}

bool qpdfCheck(const std::string& path) {
  return runCommand("qpdf --check " + shellQuote(path) + " >/dev/null 2>&1").status == 0;
}

std::vector<EmbeddedImage> pdfImages(const std::string& path) {
  std::vector<EmbeddedImage> images;
  // pdfimages -list prints two heading lines, then one row per image: page, num, type, width,
  // height, color, comp, bpc, enc and more columns that are not read.
  const CommandResult r = runCommand("pdfimages -list " + shellQuote(path) + " 2>/dev/null");
  std::istringstream lines(r.output);
  std::string line;
  int row = 0;
  while (std::getline(lines, line)) {
    if (row++ < 2) continue;  // heading and rule
    std::istringstream fields(line);
    EmbeddedImage image;
    std::string num;
    std::string type;
    std::string comp;
    std::string bpc;
    fields >> image.page >> num >> type >> image.width >> image.height >> image.color >> comp >>
        bpc >> image.encoding;
    // A row that does not yield all nine fields is dropped. A failed command leaves the output
    // empty and so gives an empty list.
    if (fields) images.push_back(image);
  }
  return images;
}

namespace {

// Parses a binary PPM (P6) or PGM (P5) with maxval 255; grey becomes RGB.
Raster parsePnm(const std::string& bytes) {
  Raster raster;
  std::istringstream in(bytes);
  std::string magic;
  int maxval = 0;
  in >> magic >> raster.width >> raster.height >> maxval;
  if ((magic != "P6" && magic != "P5") || maxval != 255 || raster.width <= 0 ||
      raster.height <= 0) {
    return {};
  }
  // Consumes the single whitespace byte between maxval and the binary samples. Without it, the
  // first sample would be read one byte late.
  in.get();
  // Computed in size_t so that width times height cannot overflow int.
  const size_t pixels = static_cast<size_t>(raster.width) * raster.height;
  const size_t channels = magic == "P6" ? 3 : 1;
  std::vector<uint8_t> samples(pixels * channels);
  in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
  // Fewer sample bytes than the header promises makes the whole image empty instead of partly
  // filled.
  if (!in) return {};
  if (channels == 3) {
    raster.rgb = std::move(samples);
  } else {
    raster.rgb.resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
      raster.rgb[3 * i] = raster.rgb[3 * i + 1] = raster.rgb[3 * i + 2] = samples[i];
    }
  }
  return raster;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file leaves the stream failed, which yields an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

Raster renderPage(const std::string& path, int page, int dpi) {
  const std::string p = std::to_string(page);
  const CommandResult r = runCommand("pdftoppm -r " + std::to_string(dpi) + " -f " + p + " -l " +
                                     p + " " + shellQuote(path) + " 2>/dev/null");
  if (r.status != 0) return {};
  return parsePnm(r.output);
}

std::vector<Raster> extractImages(const std::string& path, int page,
                                  const std::string& workFolder) {
  const std::string p = std::to_string(page);
  // pdfimages names its files root-000.ppm, root-001.pgm and so on, in the order the images appear
  // on the page.
  const std::string root = workFolder + "/extract-" + p;
  std::vector<Raster> images;
  if (runCommand("pdfimages -f " + p + " -l " + p + " " + shellQuote(path) + " " +
                 shellQuote(root) + " 2>/dev/null")
          .status != 0) {
    return images;
  }
  // Index i is tried as .ppm first, then as .pgm. Both files are deleted once read, so the work
  // folder does not fill up. The first index where neither file exists or parses ends the list.
  for (int i = 0;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "-%03d", i);
    const std::string base = root + name;
    std::string bytes = readText(base + ".ppm");
    std::remove((base + ".ppm").c_str());
    if (bytes.empty()) {
      bytes = readText(base + ".pgm");
      std::remove((base + ".pgm").c_str());
    }
    Raster raster = parsePnm(bytes);
    if (raster.empty()) break;
    images.push_back(std::move(raster));
  }
  return images;
}

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Compares each channel by absolute difference: (200, 30, 15) is near (220, 20, 20) at tolerance
// 20 but not at 10. Tolerance 0 demands an exact match.
bool near(const uint8_t* rgb, int r, int g, int b, int tolerance) {
  return std::abs(rgb[0] - r) <= tolerance && std::abs(rgb[1] - g) <= tolerance &&
         std::abs(rgb[2] - b) <= tolerance;
}

}  // namespace kelvo::test
