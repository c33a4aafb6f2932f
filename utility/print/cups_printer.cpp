// SPDX-License-Identifier: MIT
// The default CUPS destination: its page geometry and the submission of a finished PDF job.
#include "print/cups_printer.h"

namespace kelvo {

namespace {

// Resolution used when the destination states none.
constexpr int kFallbackDpi = 300;
// Converts resolutions the destination reports per centimetre to per inch.
constexpr double kCmPerInch = 2.54;

// Returns the first integer value of the named member, or fallback when there is no integer
// attribute of that name.
int memberInteger(ipp_t* collection, const char* name, int fallback) {
  ipp_attribute_t* attr = ippFindAttribute(collection, name, IPP_TAG_INTEGER);
  return attr != nullptr ? ippGetInteger(attr, 0) : fallback;
}

}  // namespace

// A null name asks CUPS for the default destination.
std::unique_ptr<CupsPrinter> CupsPrinter::openDefault() {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (dest == nullptr) return nullptr;
  cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
  // The printer owns dest and info from here, so every later return frees them through the
  // destructor, even when info is null.
  std::unique_ptr<CupsPrinter> printer(new CupsPrinter(dest, info));
  if (info == nullptr || !printer->readGeometry()) return nullptr;
  return printer;
}

CupsPrinter::~CupsPrinter() {
  // dest_ is never null here, because openDefault returns before constructing when there is no
  // destination.
  if (info_ != nullptr) cupsFreeDestInfo(info_);
  cupsFreeDests(1, dest_);
}

// IPP gives media sizes and margins in hundredths of a millimetre, the unit PageGeometry::set
// converts with 2540 per inch.
bool CupsPrinter::readGeometry() {
  // Default media: the size and margins of media-col-default, else the library's idea of it.
  int width = 0;
  int length = 0;
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
  ipp_attribute_t* mediaCol = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest_, info_, "media-col");
  ipp_t* col = mediaCol != nullptr ? ippGetCollection(mediaCol, 0) : nullptr;
  ipp_attribute_t* sizeAttr =
      col != nullptr ? ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION) : nullptr;
  // When media-col has no media-size, the library default is used instead. A margin missing from
  // media-col counts as 0.
  if (sizeAttr != nullptr) {
    ipp_t* size = ippGetCollection(sizeAttr, 0);
    width = memberInteger(size, "x-dimension", 0);
    length = memberInteger(size, "y-dimension", 0);
    left = memberInteger(col, "media-left-margin", 0);
    right = memberInteger(col, "media-right-margin", 0);
    top = memberInteger(col, "media-top-margin", 0);
    bottom = memberInteger(col, "media-bottom-margin", 0);
  } else {
    cups_size_t size{};
    if (!cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest_, info_, 0, &size)) return false;
    width = size.width;
    length = size.length;
    left = size.left;
    right = size.right;
    top = size.top;
    bottom = size.bottom;
  }

  // 300 dpi is used when printer-resolution is missing, has another value tag, or is not positive.
  int xRes = kFallbackDpi;
  int yRes = kFallbackDpi;
  ipp_attribute_t* res = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest_, info_, "printer-resolution");
  if (res != nullptr && ippGetValueTag(res) == IPP_TAG_RESOLUTION) {
    ipp_res_t units = IPP_RES_PER_INCH;
    int y = 0;
    const int x = ippGetResolution(res, 0, &y, &units);
    if (x > 0 && y > 0) {
      // For example, 118 dots per cm gives 118 × 2.54 + 0.5 = 300.22, which becomes 300.
      xRes = units == IPP_RES_PER_CM ? static_cast<int>(x * kCmPerInch + 0.5) : x;
      yRes = units == IPP_RES_PER_CM ? static_cast<int>(y * kCmPerInch + 0.5) : y;
    }
  }
  // set fails when the resolution or the printable area is not positive, so openDefault then
  // returns null.
  return geometry_.set(width, length, left, right, top, bottom, xRes, yRes);
}

bool CupsPrinter::submit(const std::vector<uint8_t>& pdf, const char* title) {
  // No options: the pages were laid out for the destination's default media.
  int job = 0;
  // Success needs both an OK status and a positive job number.
  bool ok = cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest_, info_, &job, title, 0, nullptr) ==
                IPP_STATUS_OK &&
            job > 0;
  if (ok) {
    // The last argument marks this as the job's only document.
    ok = cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest_, info_, job, title, CUPS_FORMAT_PDF, 0,
                               nullptr, 1) == HTTP_STATUS_CONTINUE;
    if (ok) {
      ok = cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(pdf.data()),
                                pdf.size()) == HTTP_STATUS_CONTINUE;
      // The document must be finished either way, or the connection stays mid-request.
      ok = cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest_, info_) == IPP_STATUS_OK && ok;
    }
    // A created job that failed later is cancelled so that it does not stay queued.
    if (!ok) cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest_, job);
  }
  return ok;
}

}  // namespace kelvo
