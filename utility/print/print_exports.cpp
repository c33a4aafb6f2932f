// SPDX-License-Identifier: MIT
// Exports of printing: a job on the default printer, one image per page.
#include "base/export_guard.h"
#include "kelvo/image.h"
#include "kelvo/utility.h"
#include "print/print_job.h"

using kelvo::guarded;
using kelvo::PrintJob;

namespace {

// The opaque KelvoPrinter handle is the PrintJob pointer that uOpenPrinter released, so casting it
// back is only meaningful for a handle from uOpenPrinter that uClosePrinter has not yet taken.
PrintJob* jobOf(KelvoPrinter* printer) { return reinterpret_cast<PrintJob*>(printer); }

// 25.4 as the single-precision constant that the size arithmetic has always used.
constexpr double kMillimetresPerInch = static_cast<double>(25.4f);

}  // namespace

KELVO_API KelvoPrinter* KELVO_CALL uOpenPrinter(void) {
  // Ownership of the new job passes to the caller as the opaque handle; the job itself is null
  // when there is no default printer, no temporary name or no PDF document.
  return guarded(u"uOpenPrinter", static_cast<KelvoPrinter*>(nullptr),
                 [] { return reinterpret_cast<KelvoPrinter*>(PrintJob::start().release()); });
}

KELVO_API int KELVO_CALL uPrintImage(KelvoPrinter* printer, KelvoImage* image, int widthMm,
                                     int heightMm) {
  return guarded(u"uPrintImage", 0, [&] {
    if (printer == nullptr || iGetImageType(image) == -1 || widthMm <= 0 || heightMm <= 0) {
      return 0;
    }
    return jobOf(printer)->printImage(image, widthMm, heightMm) ? 1 : 0;
  });
}

KELVO_API int KELVO_CALL uPrintImageByDPI(KelvoPrinter* printer, KelvoImage* image) {
  return guarded(u"uPrintImageByDPI", 0, [&] {
    if (printer == nullptr) return 0;
    const int xDpi = iGetImageXDPI(image);
    const int yDpi = iGetImageYDPI(image);
    KelvoRect roi{};
    if (xDpi <= 0 || yDpi <= 0 || !iGetImageROI(image, &roi)) return 0;
    const double width = roi.right - roi.left;
    const double height = roi.bottom - roi.top;
    // Pixels to millimetres, rounded half up by adding 0.5 before truncation: a 2480-pixel ROI at
    // 300 dpi gives about 209.97 + 0.5, so 210 mm. An empty ROI comes out as 0 and is refused by
    // uPrintImage.
    const double a = width * kMillimetresPerInch / xDpi + 0.5;
    const double b = kMillimetresPerInch * height / yDpi + 0.5;
    return uPrintImage(printer, image, static_cast<int>(a), static_cast<int>(b));
  });
}

KELVO_API int KELVO_CALL uClosePrinter(KelvoPrinter* printer) {
  return guarded(u"uClosePrinter", 0, [&] {
    if (printer == nullptr) return 0;
    // The unique_ptr takes the job back, so it is destroyed whatever end returns and the handle is
    // dead after this call.
    std::unique_ptr<PrintJob> job(jobOf(printer));
    return job->end() ? 1 : 0;
  });
}
