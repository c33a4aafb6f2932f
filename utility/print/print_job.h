// SPDX-License-Identifier: MIT
// A print job on the default printer: pages drawn with Cairo, kept as one PDF, sent when ended.
#pragma once

#include <memory>
#include <string>

#include "kelvo/image.h"
#include "pdf/pdf_document.h"
#include "print/cups_printer.h"

namespace kelvo {

class PrintJob {
 public:
  // A job on the default destination; null when there is none.
  static std::unique_ptr<PrintJob> start();

  ~PrintJob();
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  // One page with the image's ROI centred on the printable area at widthMm x heightMm, turned
  // a quarter to the left when that shows more of it. False, with no page started, for sizes
  // that are not positive or beyond any sheet (more than 100 m).
  bool printImage(const KelvoImage* image, int widthMm, int heightMm);

  // Hands the pages to the print system. True when there was nothing to print or the
  // destination took the job.
  bool end();

 private:
  PrintJob(std::unique_ptr<CupsPrinter> printer, std::string path,
           std::unique_ptr<PdfDocument> document);

  std::unique_ptr<CupsPrinter> printer_;
  std::string path_;  // where the finished document waits to be sent
  std::unique_ptr<PdfDocument> document_;
};

}  // namespace kelvo
