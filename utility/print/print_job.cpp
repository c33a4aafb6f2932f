// SPDX-License-Identifier: MIT
// A print job on the default printer: pages drawn with Cairo, kept as one PDF, sent when ended.
#include "print/print_job.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "base/utf.h"
#include "kelvo/base.h"
#include "print/cairo_handles.h"

namespace kelvo {

namespace {

constexpr double kPointsPerInch = 72.0;
constexpr int kMaxMillimetres = 100000;
// Pages are drawn at the device resolution up to this; finer devices get the page scaled up.
constexpr double kMaxRenderDpi = 600.0;
constexpr char kJobTitle[] = "Kelvo";

bool fitsInt(const Placement& p) {
  for (int64_t v : {p.x, p.y, p.width, p.height, p.x + p.width, p.y + p.height}) {
    if (v < INT_MIN || v > INT_MAX) return false;
  }
  return true;
}

struct ImageDeleter {
  void operator()(KelvoImage* image) const { iReleaseImage(image); }
};

// The drawn page as 8-bit RGB rows (grey when nothing coloured was drawn).
PdfPage pageFromSurface(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  PdfPage page;
  page.width = cairo_image_surface_get_width(surface);
  page.height = cairo_image_surface_get_height(surface);
  page.channels = 3;
  page.pixels.resize(static_cast<size_t>(page.width) * page.height * 3);
  const unsigned char* rows = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  uint8_t* out = page.pixels.data();
  for (int y = 0; y < page.height; ++y) {
    const auto* in = reinterpret_cast<const uint32_t*>(rows + static_cast<size_t>(y) * stride);
    for (int x = 0; x < page.width; ++x) {
      *out++ = static_cast<uint8_t>(in[x] >> 16);
      *out++ = static_cast<uint8_t>(in[x] >> 8);
      *out++ = static_cast<uint8_t>(in[x]);
    }
  }
  reduceToGreyIfPossible(page);
  return page;
}

}  // namespace

std::unique_ptr<PrintJob> PrintJob::start() {
  std::unique_ptr<CupsPrinter> printer = CupsPrinter::openDefault();
  if (!printer) return nullptr;
  char16_t name[260] = {};
  bGetTempName(name);
  if (name[0] == u'\0') return nullptr;
  std::string path = toUtf8(name) + ".pdf";
  std::unique_ptr<PdfDocument> document = PdfDocument::create(path);
  if (!document) return nullptr;
  return std::unique_ptr<PrintJob>(
      new PrintJob(std::move(printer), std::move(path), std::move(document)));
}

PrintJob::PrintJob(std::unique_ptr<CupsPrinter> printer, std::string path,
                   std::unique_ptr<PdfDocument> document)
    : printer_(std::move(printer)), path_(std::move(path)), document_(std::move(document)) {}

PrintJob::~PrintJob() = default;

bool PrintJob::printImage(const KelvoImage* image, int widthMm, int heightMm) {
  if (widthMm <= 0 || heightMm <= 0 || widthMm > kMaxMillimetres || heightMm > kMaxMillimetres ||
      !document_) {
    return false;
  }
  const PageGeometry& sheet = printer_->geometry();
  const PagePlacement placement = placeImage(sheet, widthMm, heightMm);
  if (!fitsInt(placement.upright) || !fitsInt(placement.turned)) return false;

  // The printable area as the device sees it: drawing is in device pixels, and whatever falls
  // outside the area is clipped by the surface's edges.
  const double xScale = std::min(1.0, kMaxRenderDpi / sheet.xDpi);
  const double yScale = std::min(1.0, kMaxRenderDpi / sheet.yDpi);
  const int surfaceWidth = static_cast<int>(std::ceil(static_cast<double>(sheet.width) * xScale));
  const int surfaceHeight = static_cast<int>(std::ceil(static_cast<double>(sheet.height) * yScale));
  CairoSurfacePtr surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, surfaceWidth, surfaceHeight));
  CairoContextPtr context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, xScale, yScale);

  bool drawn = false;
  if (placement.useTurned) {
    KelvoRect roi{};
    iGetImageROI(image, &roi);
    std::unique_ptr<KelvoImage, ImageDeleter> turned(
        iCreateImage(roi.bottom - roi.top, roi.right - roi.left, iGetImageType(image)));
    // Without the turned copy the page is printed upright.
    if (turned && iRotateImageLeft(turned.get(), image)) {
      const Placement& r = placement.turned;
      iShowImage(turned.get(), cr, static_cast<int>(r.x), static_cast<int>(r.y),
                 static_cast<int>(r.width), static_cast<int>(r.height), 2);
      drawn = true;
    }
  }
  if (!drawn) {
    const Placement& r = placement.upright;
    iShowImage(image, cr, static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
               static_cast<int>(r.height), 2);
  }
  context.reset();

  // On the sheet the printable area starts at the margins; PDF counts from the bottom.
  PdfFrame frame;
  frame.pageWidth = sheet.sheetWidthPt;
  frame.pageHeight = sheet.sheetHeightPt;
  frame.width = static_cast<double>(sheet.width) * kPointsPerInch / sheet.xDpi;
  frame.height = static_cast<double>(sheet.height) * kPointsPerInch / sheet.yDpi;
  frame.x = sheet.leftPt;
  frame.y = sheet.sheetHeightPt - sheet.topPt - frame.height;
  return document_->addPage(pageFromSurface(surface.get()), frame);
}

bool PrintJob::end() {
  if (!document_) return false;
  if (document_->pageCount() == 0) {
    document_.reset();  // nothing to print: no job, no file
    return true;
  }
  const bool closed = document_->close();
  document_.reset();
  if (!closed) return false;
  std::vector<uint8_t> pdf;
  {
    std::ifstream in(path_, std::ios::binary);
    pdf.assign(std::istreambuf_iterator<char>(in), {});
  }
  ::unlink(path_.c_str());
  return !pdf.empty() && printer_->submit(pdf, kJobTitle);
}

}  // namespace kelvo
