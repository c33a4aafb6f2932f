// SPDX-License-Identifier: MIT
// The ZBar decoder library, loaded at run time, and the entry points the barcode reader uses.
#pragma once

#include <memory>
#include <string>

namespace kelvo {

// ZBar's own types are opaque to the kit; the library is never linked at build time.
struct ZbarScanner;
struct ZbarImage;
struct ZbarSymbol;

// ZBar's values used here (zbar.h): the symbology "none" (= every symbology when configuring),
// the setting "enable", and the grey format Y800 (one byte per pixel).
inline constexpr int kZbarNone = 0;
inline constexpr int kZbarCfgEnable = 0;
inline constexpr unsigned long kZbarFormatY800 = 0x30303859;  // 'Y' '8' '0' '0'

// The eighteen entry points, bound by name in this order.
struct ZbarFunctions {
  ZbarScanner* (*imageScannerCreate)();
  int (*imageScannerSetConfig)(ZbarScanner*, int symbology, int config, int value);
  ZbarImage* (*imageCreate)();
  void (*imageSetFormat)(ZbarImage*, unsigned long fourcc);
  void (*imageSetSize)(ZbarImage*, unsigned width, unsigned height);
  void (*imageSetData)(ZbarImage*, const void* data, unsigned long length,
                       void (*cleanup)(ZbarImage*));
  int (*scanImage)(ZbarScanner*, ZbarImage*);
  const ZbarSymbol* (*imageFirstSymbol)(const ZbarImage*);
  const ZbarSymbol* (*symbolNext)(const ZbarSymbol*);
  int (*symbolGetType)(const ZbarSymbol*);
  const char* (*symbolGetData)(const ZbarSymbol*);
  unsigned (*symbolGetDataLength)(const ZbarSymbol*);
  void (*imageScannerDestroy)(ZbarScanner*);
  void (*imageDestroy)(ZbarImage*);
  unsigned (*symbolGetLocSize)(const ZbarSymbol*);
  int (*symbolGetLocX)(const ZbarSymbol*, unsigned index);
  int (*symbolGetLocY)(const ZbarSymbol*, unsigned index);
  const char* (*getSymbolName)(int symbology);
};

// A loaded ZBar with all eighteen entry points bound; unloaded with the object.
class ZbarLibrary {
 public:
  // Loads "libzbar.so.0" from the folder of KelvoUtility, else the system's. Null when neither
  // loads, or when the loaded library lacks one of the entry points.
  static std::unique_ptr<ZbarLibrary> load();
  ~ZbarLibrary();

  ZbarLibrary(const ZbarLibrary&) = delete;
  ZbarLibrary& operator=(const ZbarLibrary&) = delete;

  const ZbarFunctions& functions() const { return functions_; }

 private:
  explicit ZbarLibrary(void* module) : module_(module) {}

  void* module_;  // dlopen handle
  ZbarFunctions functions_{};
};

}  // namespace kelvo
