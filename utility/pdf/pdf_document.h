// SPDX-License-Identifier: MIT
// A PDF 1.4 document being written page by page under a temporary name beside its target.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "pdf/cairo_handles.h"
#include "pdf/pdf_page.h"

namespace kelvo {

class PdfDocument {
 public:
  // Opens a document that uClosePDF will store at path (UTF-8). Null when the folder cannot
  // take the temporary file or path names a folder.
  static std::unique_ptr<PdfDocument> create(const std::string& path);

  // Removes the temporary file when the document was never completed.
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // Appends one page exactly the size of the picture at its resolution (72 dpi when it has
  // none). False when the document can no longer be written.
  bool addPage(PdfPage page);

  // Completes the file and gives it the target name, replacing a file of that name. False,
  // leaving nothing under either name, when there is no page or writing failed.
  bool close();

  int pageCount() const { return pages_; }

 private:
  PdfDocument(std::string target, std::string temp, FILE* file);
  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length);
  void discard();

  std::string target_;
  std::string temp_;  // removed unless close() renamed it
  FILE* file_;
  CairoSurfacePtr surface_;
  CairoContextPtr cr_;
  int pages_ = 0;
  bool completed_ = false;
};

}  // namespace kelvo
