// SPDX-License-Identifier: MIT
// PdfBook: one PDF of every captured page, put in place only when finished.
#include "pdf_book.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

#include <sys/stat.h>

#include "output_folder.h"
#include "text.h"

namespace kelvo::scan {

// pdf_ is still set here only when finish was never called. The book is closed and its temporary
// file deleted, so an unfinished book leaves no partial PDF.
PdfBook::~PdfBook() {
  if (!pdf_) return;
  uClosePDF(pdf_);
  ::unlink(temporaryPath_.c_str());
}

bool PdfBook::open(const std::string& finalName, std::string& error) {
  finalPath_ = folder_.path(finalName);
  struct stat st {};
  // Checked here so an existing book is reported before any page is added. commit checks the name
  // again when finishing.
  if (!folder_.overwrite() && ::lstat(finalPath_.c_str(), &st) == 0) {
    error = finalPath_ + " exists already (--overwrite replaces it)";
    return false;
  }
  temporaryPath_ = folder_.temporaryPathFor(finalPath_);
  // The library takes a UTF-16 path, and the book is built under the hidden temporary name.
  pdf_ = uCreatePDF(toUtf16(temporaryPath_).c_str());
  if (!pdf_) {
    error = "cannot create " + finalPath_;
    return false;
  }
  return true;
}

bool PdfBook::append(const KelvoImage* image, const std::string& imagePath, std::string& error) {
  if (!pdf_) return false;
  // The choice is made from the saved file's extension. Other formats are added straight from the
  // file on disk.
  const bool webp =
      imagePath.size() >= 5 && imagePath.compare(imagePath.size() - 5, 5, ".webp") == 0;
  int ok = 0;
  if (!webp) {
    ok = uAppendImageFile2PDF(pdf_, toUtf16(imagePath).c_str(), KELVO_PDF_IMAGE_AUTO,
                              KELVO_PDF_ALL_PAGES);
  } else {
    // WebP has no place in a PDF: the page goes in as JPEG.
    const int size = iEncodeImage(image, KELVO_FORMAT_JPEG, 90, nullptr, 0);
    // iEncodeImage is called twice: first with no buffer to learn the size, then into a buffer of
    // that size. Any mismatch leaves ok at 0.
    if (size > 0) {
      std::vector<unsigned char> data(size_t(size), 0);
      if (iEncodeImage(image, KELVO_FORMAT_JPEG, 90, data.data(), size) == size)
        ok = uAppendImage2PDF(pdf_, data.data(), size, KELVO_PDF_IMAGE_JPEG, KELVO_PDF_ALL_PAGES);
    }
  }
  if (!ok) {
    error = "cannot add " + imagePath + " to " + finalPath_;
    return false;
  }
  // Only successful appends are counted, which lets finish tell whether anything went in.
  ++pages_;
  return true;
}

bool PdfBook::finish(std::string& error) {
  if (!pdf_) return false;
  const int closed = uClosePDF(pdf_);
  // Cleared at once so the destructor never closes the book a second time, whatever happens next.
  pdf_ = nullptr;
  if (!closed) {
    ::unlink(temporaryPath_.c_str());
    error = "cannot finish " + finalPath_;
    return false;
  }
  // A book with no pages is deleted instead of being moved into place.
  if (pages_ == 0) {
    ::unlink(temporaryPath_.c_str());
    error = "no pages: " + finalPath_ + " not written";
    return false;
  }
  return folder_.commit(temporaryPath_, finalPath_, error);
}

}  // namespace kelvo::scan
