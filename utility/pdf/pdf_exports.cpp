// SPDX-License-Identifier: MIT
// Exports of the PDF writer: a document, pages from encoded images, completion.
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

#include <sys/stat.h>

#include "base/export_guard.h"
#include "base/utf.h"
#include "kelvo/utility.h"
#include "pdf/image_format.h"
#include "pdf/page_loader.h"
#include "pdf/pdf_document.h"

using kelvo::guarded;
using kelvo::PdfDocument;

namespace {

PdfDocument* documentOf(KelvoPdf* pdf) { return reinterpret_cast<PdfDocument*>(pdf); }

// Reads a whole regular file; nothing when it cannot be read or is empty.
std::optional<std::vector<uint8_t>> readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    std::vector<uint8_t> data(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done == data.size()) bytes = std::move(data);
  }
  ::close(fd);
  return bytes;
}

// Appends the selected pages of one encoded image: page -1 takes every page until the first
// that cannot be read, page n only the page n + 1. Returns 1 when a page was added.
int appendPages(PdfDocument& document, std::span<const uint8_t> data, int type, int page) {
  const std::optional<kelvo::ImageFormat> format = kelvo::resolveImageFormat(data, type);
  if (!format) return 0;
  kelvo::PageLoader loader(data, *format);
  int result = 0;
  for (int index = page < 0 ? 0 : page;; ++index) {
    std::optional<kelvo::PdfPage> loaded = loader.load(index);
    try {
      if (!loaded || !document.addPage(*loaded)) break;
    } catch (const std::bad_alloc&) {
      break;  // the pages already added stay, and count
    }
    result = 1;
    if (page >= 0) break;
  }
  return result;
}

bool validSelection(int type, int page) { return type >= 0 && type <= 5 && page >= -1; }

}  // namespace

KELVO_API KelvoPdf* KELVO_CALL uCreatePDF(const KelvoChar* fileName) {
  return guarded(u"uCreatePDF", static_cast<KelvoPdf*>(nullptr), [&]() -> KelvoPdf* {
    if (fileName == nullptr || fileName[0] == u'\0') return nullptr;
    return reinterpret_cast<KelvoPdf*>(PdfDocument::create(kelvo::toUtf8(fileName)).release());
  });
}

KELVO_API int KELVO_CALL uAppendImage2PDF(KelvoPdf* pdf, const void* data, int size, int type,
                                          int page) {
  return guarded(u"uAppendImage2PDF", 0, [&] {
    if (pdf == nullptr || data == nullptr || size <= 0 || !validSelection(type, page)) return 0;
    const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data),
                                         static_cast<size_t>(size));
    return appendPages(*documentOf(pdf), bytes, type, page);
  });
}

KELVO_API int KELVO_CALL uAppendImageFile2PDF(KelvoPdf* pdf, const KelvoChar* fileName, int type,
                                              int page) {
  return guarded(u"uAppendImageFile2PDF", 0, [&] {
    if (pdf == nullptr || fileName == nullptr || fileName[0] == u'\0' ||
        !validSelection(type, page)) {
      return 0;
    }
    const std::optional<std::vector<uint8_t>> bytes = readFile(kelvo::toUtf8(fileName));
    if (!bytes) return 0;
    return appendPages(*documentOf(pdf), *bytes, type, page);
  });
}

KELVO_API int KELVO_CALL uClosePDF(KelvoPdf* pdf) {
  return guarded(u"uClosePDF", 0, [&] {
    if (pdf == nullptr) return 0;
    // The handle is gone afterwards whether or not the document could be completed.
    std::unique_ptr<PdfDocument> document(documentOf(pdf));
    return document->close() ? 1 : 0;
  });
}
