// SPDX-License-Identifier: MIT
// The barcode manager (a loaded ZBar) and the results of its scans.
#include "barcode/barcode_reader.h"

#include <algorithm>

#include "base/utf.h"
#include "kelvo/image.h"

namespace kelvo {

namespace {

struct ImageDeleter {
  void operator()(KelvoImage* image) const { iReleaseImage(image); }
};
using OwnedImage = std::unique_ptr<KelvoImage, ImageDeleter>;

}  // namespace

BarcodeManager::BarcodeManager(std::unique_ptr<ZbarLibrary> zbar) : zbar_(std::move(zbar)) {}

BarcodeManager::~BarcodeManager() = default;

BarcodeResult* BarcodeManager::scan(KelvoImage* image) {
  const int type = iGetImageType(image);
  if (type != KELVO_IMAGE_COLOR && type != KELVO_IMAGE_GRAY) return nullptr;
  auto result = std::make_unique<BarcodeResult>(*this, image);
  if (!result->scan()) return nullptr;
  results_.push_back(std::move(result));
  return results_.back().get();
}

bool BarcodeManager::release(BarcodeResult* result) {
  auto it = std::find_if(results_.begin(), results_.end(),
                         [result](const auto& r) { return r.get() == result; });
  if (it == results_.end()) return false;
  results_.erase(it);  // later results move up, order kept
  return true;
}

BarcodeResult::BarcodeResult(BarcodeManager& manager, KelvoImage* image)
    : manager_(manager), image_(image) {}

BarcodeResult::~BarcodeResult() {
  const ZbarFunctions& z = manager_.zbar();
  if (zimage_ != nullptr) z.imageDestroy(zimage_);
  if (scanner_ != nullptr) z.imageScannerDestroy(scanner_);
}

bool BarcodeResult::scan() {
  const ZbarFunctions& z = manager_.zbar();
  scanner_ = z.imageScannerCreate();
  if (scanner_ == nullptr) return false;
  // Every symbology ZBar knows; its other settings stay at their defaults.
  z.imageScannerSetConfig(scanner_, kZbarNone, kZbarCfgEnable, 1);

  // A grey copy of the image's region, rows top-down, so y counts from the region's top.
  KelvoRect roi{};
  if (!iGetImageROI(image_, &roi)) return false;
  OwnedImage grey(iCreateImage(roi.right - roi.left, roi.bottom - roi.top, KELVO_IMAGE_GRAY));
  if (!grey) return false;
  const bool copied = iGetImageType(image_) == KELVO_IMAGE_COLOR
                          ? iColorImage2Gray(grey.get(), image_) != 0
                          : iCopyImage(grey.get(), image_) != 0;
  if (!copied) return false;
  const int bytesPerRow = iGetImagePitch(grey.get());
  const int height = iGetImageHeight(grey.get());
  const unsigned char* pixels = iGetImageBits(grey.get());

  zimage_ = z.imageCreate();
  if (zimage_ == nullptr) return false;
  z.imageSetFormat(zimage_, kZbarFormatY800);
  // ZBar is given the whole row length as the width: the row's padding bytes (at most three)
  // are scanned as extra pixels on the right.
  z.imageSetSize(zimage_, unsigned(bytesPerRow), unsigned(height));
  z.imageSetData(zimage_, pixels, static_cast<unsigned long>(bytesPerRow) * unsigned(height),
                 nullptr);
  z.scanImage(scanner_, zimage_);
  // The grey pixels are freed now; the symbols keep their own data. Detach them from the ZBar
  // image so that nothing can read them afterwards.
  z.imageSetData(zimage_, nullptr, 0, nullptr);
  return true;
}

const ZbarSymbol* BarcodeResult::symbol(int index) const {
  if (scanner_ == nullptr || index < 0) return nullptr;
  const ZbarFunctions& z = manager_.zbar();
  const ZbarSymbol* s = z.imageFirstSymbol(zimage_);
  for (int i = 0; s != nullptr && i < index; ++i) s = z.symbolNext(s);
  return s;
}

int BarcodeResult::count() const {
  if (scanner_ == nullptr) return -1;
  const ZbarFunctions& z = manager_.zbar();
  int n = 0;
  for (const ZbarSymbol* s = z.imageFirstSymbol(zimage_); s != nullptr; s = z.symbolNext(s)) ++n;
  return n;
}

bool BarcodeResult::text(int index, std::u16string& out) const {
  const ZbarSymbol* s = symbol(index);
  if (s == nullptr) return false;
  const char* data = manager_.zbar().symbolGetData(s);
  out = toUtf16(data != nullptr ? data : "");
  return true;
}

int BarcodeResult::type(int index) const {
  const ZbarSymbol* s = symbol(index);
  return s != nullptr ? manager_.zbar().symbolGetType(s) : -1;
}

int BarcodeResult::location(int index, KelvoPoint* points) const {
  const ZbarSymbol* s = symbol(index);
  if (s == nullptr) return -1;
  const ZbarFunctions& z = manager_.zbar();
  const unsigned n = z.symbolGetLocSize(s);
  if (points != nullptr) {
    for (unsigned i = 0; i < n; ++i) {
      points[i].x = z.symbolGetLocX(s, i);
      points[i].y = z.symbolGetLocY(s, i);
    }
  }
  return int(n);
}

}  // namespace kelvo
