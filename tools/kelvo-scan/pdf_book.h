// SPDX-License-Identifier: MIT
// PdfBook: one PDF of every captured page, put in place only when finished.
#pragma once

#include <string>

#include "kelvo/image.h"
#include "kelvo/utility.h"

namespace kelvo::scan {

class OutputFolder;

class PdfBook {
 public:
  explicit PdfBook(OutputFolder& folder) : folder_(folder) {}
  ~PdfBook();
  PdfBook(const PdfBook&) = delete;
  PdfBook& operator=(const PdfBook&) = delete;

  // Starts the document under a temporary name; finalName is in the output folder. Fails when
  // the file exists and may not be replaced, or cannot be created.
  bool open(const std::string& finalName, std::string& error);

  // Appends the saved page at imagePath (image is the same page, used when the file's format
  // cannot go into a PDF as it is).
  bool append(const KelvoImage* image, const std::string& imagePath, std::string& error);

  int pages() const { return pages_; }
  const std::string& path() const { return finalPath_; }

  // Finishes the document and moves it into place. A document without pages is dropped.
  bool finish(std::string& error);

 private:
  OutputFolder& folder_;
  KelvoPdf* pdf_ = nullptr;
  std::string finalPath_;
  std::string temporaryPath_;
  int pages_ = 0;
};

}  // namespace kelvo::scan
