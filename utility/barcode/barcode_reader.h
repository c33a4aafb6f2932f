// SPDX-License-Identifier: MIT
// The barcode manager (a loaded ZBar) and the results of its scans.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "barcode/zbar_library.h"
#include "kelvo/image.h"

namespace kelvo {

class BarcodeResult;

// Holds ZBar and the results it made that are not yet released, in order of creation.
class BarcodeManager {
 public:
  explicit BarcodeManager(std::unique_ptr<ZbarLibrary> zbar);
  ~BarcodeManager();

  BarcodeManager(const BarcodeManager&) = delete;
  BarcodeManager& operator=(const BarcodeManager&) = delete;

  // Scans the region of image (type 1 or 2). Null for an invalid image or when ZBar or the
  // image library cannot make its objects.
  BarcodeResult* scan(KelvoImage* image);
  // Frees result if it is one of this manager's live results.
  bool release(BarcodeResult* result);
  bool hasResults() const { return !results_.empty(); }

  const ZbarFunctions& zbar() const { return zbar_->functions(); }

 private:
  std::unique_ptr<ZbarLibrary> zbar_;
  std::vector<std::unique_ptr<BarcodeResult>> results_;  // live results, oldest first
};

// The symbols that ZBar found in one image; they stay readable until the result is released.
class BarcodeResult {
 public:
  BarcodeResult(BarcodeManager& manager, KelvoImage* image);
  ~BarcodeResult();

  BarcodeResult(const BarcodeResult&) = delete;
  BarcodeResult& operator=(const BarcodeResult&) = delete;

  // Runs the scan once; false when ZBar or the grey copy could not be made.
  bool scan();

  BarcodeManager& manager() const { return manager_; }
  int count() const;
  // Text of symbol index as UTF-16 (without terminator); false when there is no such symbol.
  bool text(int index, std::u16string& out) const;
  // ZBar's symbology code of symbol index, -1 when there is no such symbol.
  int type(int index) const;
  // Number of outline points of symbol index, written to points when not null; -1 when there is
  // no such symbol.
  int location(int index, KelvoPoint* points) const;

 private:
  const ZbarSymbol* symbol(int index) const;

  BarcodeManager& manager_;
  KelvoImage* image_;               // the scanned image (the caller's; not used after the scan)
  ZbarScanner* scanner_ = nullptr;  // null until the scan
  ZbarImage* zimage_ = nullptr;     // owns the decoded symbols
};

}  // namespace kelvo
