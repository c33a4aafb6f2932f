// SPDX-License-Identifier: MIT
// A PDF 1.4 document written page by page under a temporary name beside its target.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pdf_page.h"

namespace kelvo {

// Where an image goes on a page, in points from the page's lower left corner.
struct PdfFrame {
  double pageWidth = 0;
  double pageHeight = 0;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Each page holds one image: a JPEG stream as it is (DCTDecode) or the pixels
// compressed without loss (FlateDecode, with a soft mask for transparency).
class PdfDocument {
 public:
  // Opens a document that close() will store at path (UTF-8). Null when the folder cannot take
  // the temporary file or path names a folder.
  static std::unique_ptr<PdfDocument> create(const std::string& path);

  // Removes the temporary file when the document was never completed.
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // Appends one page exactly the size of the image. False when the file can no longer be
  // written.
  bool addPage(const PdfPage& page);

  // Appends one page of frame.pageWidth x frame.pageHeight with the image in its frame.
  bool addPage(const PdfPage& page, const PdfFrame& frame);

  // Writes the page tree and cross-reference table and gives the file the target name,
  // replacing a file of that name. False, leaving nothing under either name, when there is no
  // page or writing failed.
  bool close();

  int pageCount() const { return static_cast<int>(pages_.size()); }

 private:
  PdfDocument(std::string target, std::string temp, FILE* file);

  int newObject();               // a number for an object written later
  void beginObject(int number);  // records where it starts
  void endObject();
  void write(std::string_view text);
  void write(const void* data, size_t size);
  void writeStream(std::string_view dictionary, const void* data, size_t size);
  int writeImage(const PdfPage& page);
  void discard();

  std::string target_;
  std::string temp_;  // removed unless close() renamed it
  FILE* file_;
  uint64_t offset_ = 0;
  std::vector<uint64_t> offsets_;  // of object n at n - 1
  std::vector<int> pages_;         // page object numbers in order
  int pagesObject_ = 0;            // the page tree, written by close()
  bool failed_ = false;
  bool completed_ = false;
};

}  // namespace kelvo
