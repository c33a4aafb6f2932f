// SPDX-License-Identifier: MIT
// The ZBar decoder library, loaded at run time, and the entry points the barcode reader uses.
#include "barcode/zbar_library.h"

#include <dlfcn.h>

#include "base/module_path.h"
#include "base/utf.h"
#include "kelvo/base.h"

namespace kelvo {

namespace {

// The same name is used for the copy next to this module, for the system search and in both log
// messages, so changing it changes all three.
constexpr const char* kLibraryName = "libzbar.so.0";

// Binds name into target; false when the library lacks it.
template <class F>
bool bind(void* module, const char* name, F& target) {
  // A null result from dlsym counts as a missing entry point: it is logged at level 4 with the
  // library and entry names, and the false return stops the caller's chain of binds.
  void* symbol = dlsym(module, name);
  if (symbol == nullptr) {
    bWriteInfo(4, u"[barcode] %S lacks %S", kLibraryName, name);
    return false;
  }
  // Converts the object pointer from dlsym into target's own function pointer type, so every call
  // through ZbarFunctions uses the signature declared there.
  target = reinterpret_cast<F>(symbol);
  return true;
}

}  // namespace

std::unique_ptr<ZbarLibrary> ZbarLibrary::load() {
  // The copy next to this module is tried first, so a library shipped with the kit wins over the
  // system one; the bare name is passed only when that load fails, and the dynamic loader then
  // searches its usual paths.
  const std::string beside = thisModuleFolder() + "/" + kLibraryName;
  // RTLD_NOW resolves all of the library's symbols now, so a missing dependency fails here and not
  // at a later call; RTLD_LOCAL keeps its symbols out of the global namespace.
  void* module = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) module = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    // At this point dlerror reports the failure of the second dlopen, the system search.
    bWriteInfo(4, u"[barcode] cannot load %S: %S", kLibraryName, dlerror());
    return nullptr;
  }
  // The object owns the handle from here on, so each null return below drops the unique_ptr and
  // its destructor closes the module.
  std::unique_ptr<ZbarLibrary> library(new ZbarLibrary(module));
  ZbarFunctions& f = library->functions_;
  // The && chain stops at the first missing name, so the later pointers keep the null from
  // functions_'s value initialization and only that first name is logged.
  const bool complete = bind(module, "zbar_image_scanner_create", f.imageScannerCreate) &&
                        bind(module, "zbar_image_scanner_set_config", f.imageScannerSetConfig) &&
                        bind(module, "zbar_image_create", f.imageCreate) &&
                        bind(module, "zbar_image_set_format", f.imageSetFormat) &&
                        bind(module, "zbar_image_set_size", f.imageSetSize) &&
                        bind(module, "zbar_image_set_data", f.imageSetData) &&
                        bind(module, "zbar_scan_image", f.scanImage) &&
                        bind(module, "zbar_image_first_symbol", f.imageFirstSymbol) &&
                        bind(module, "zbar_symbol_next", f.symbolNext) &&
                        bind(module, "zbar_symbol_get_type", f.symbolGetType) &&
                        bind(module, "zbar_symbol_get_data", f.symbolGetData) &&
                        bind(module, "zbar_symbol_get_data_length", f.symbolGetDataLength) &&
                        bind(module, "zbar_image_scanner_destroy", f.imageScannerDestroy) &&
                        bind(module, "zbar_image_destroy", f.imageDestroy) &&
                        bind(module, "zbar_symbol_get_loc_size", f.symbolGetLocSize) &&
                        bind(module, "zbar_symbol_get_loc_x", f.symbolGetLocX) &&
                        bind(module, "zbar_symbol_get_loc_y", f.symbolGetLocY) &&
                        bind(module, "zbar_get_symbol_name", f.getSymbolName);
  // A partly bound library is never returned, so callers may use every pointer in ZbarFunctions
  // without checking it.
  if (!complete) return nullptr;
  return library;
}

// After dlclose the pointers in functions_ no longer point at loaded code, so none of them may be
// called once this object is gone.
ZbarLibrary::~ZbarLibrary() { dlclose(module_); }

}  // namespace kelvo
