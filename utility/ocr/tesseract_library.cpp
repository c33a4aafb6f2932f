// SPDX-License-Identifier: MIT
// Tesseract's C API, bound by name from a library loaded at run time.
#include "ocr/tesseract_library.h"

#include <cstdlib>

#include <dlfcn.h>
#include <sys/stat.h>

#include "kelvo/base.h"

namespace kelvo::ocr {

namespace {

// The versioned name is tried first inside the module's own Ocr folder, then by bare name, so that
// the dynamic loader's usual search decides the fallback.
constexpr const char* kLibraryName = "libtesseract.so.5";

// True only when stat succeeds and the entry is a directory, so a missing path or a plain file
// named tessdata both give false.
bool isFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// RTLD_NOW resolves every undefined symbol before dlopen returns, so a broken engine fails here
// rather than at its first call. RTLD_LOCAL keeps the engine's symbols out of the global
// namespace.
std::unique_ptr<TesseractLibrary> TesseractLibrary::load(const std::string& moduleFolder) {
  std::unique_ptr<TesseractLibrary> library(new TesseractLibrary);
  std::string own = moduleFolder + "/Ocr";
  std::string ownLibrary = own + "/" + kLibraryName;
  library->handle_ = dlopen(ownLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library->handle_) library->handle_ = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!library->handle_) {
    // dlerror reports only the most recent failure, which is the one for the system name.
    bWriteInfo(4, u"[ocr] no engine library: %S", dlerror());
    return nullptr;
  }
  // Returning null destroys the half-built library, and its destructor closes the handle that was
  // opened.
  if (!library->bind()) return nullptr;
  // Otherwise dataFolder_ stays empty, and the engine falls back to its own default path.
  if (isFolder(own + "/tessdata")) library->dataFolder_ = own + "/tessdata";
  // Leptonica, the engine's image library, reports to standard error; keep it quiet.
  using SetSeverity = int (*)(int);
  // The symbol is optional: a library without it still loads, and only the messages stay on.
  if (auto quiet = reinterpret_cast<SetSeverity>(dlsym(library->handle_, "setMsgSeverity"))) {
    constexpr int kSeverityNone = 6;
    quiet(kSeverityNone);
  }
  // The engine's OpenMP runtime, when it has one.
  library->setMaxActiveLevels_ =
      reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  return library;
}

void TesseractLibrary::runSingleThreaded() const {
  // With zero active levels, OpenMP parallel regions run on one thread. The pointer is null when
  // RTLD_DEFAULT found no OpenMP runtime, and then nothing changes.
  if (setMaxActiveLevels_) setMaxActiveLevels_(0);
}

TesseractLibrary::~TesseractLibrary() {
  // The handle is null when neither dlopen succeeded. dlclose only lowers the loader's count, so
  // other handles on the same engine keep it mapped.
  if (handle_) dlclose(handle_);
}

bool TesseractLibrary::bind() {
  bool complete = true;
  // Each member's own pointer type, taken from decltype, is what the dlsym result is cast to, so
  // one lambda serves every signature. A missing name is logged and the walk goes on, so one run
  // lists every absent symbol.
  auto bindOne = [&](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle_, name));
    if (!function) {
      bWriteInfo(4, u"[ocr] engine library lacks %S", name);
      complete = false;
    }
  };
  bindOne(create, "TessBaseAPICreate");
  bindOne(destroy, "TessBaseAPIDelete");
  bindOne(init2, "TessBaseAPIInit2");
  bindOne(getDatapath, "TessBaseAPIGetDatapath");
  bindOne(setVariable, "TessBaseAPISetVariable");
  bindOne(setPageSegMode, "TessBaseAPISetPageSegMode");
  bindOne(setImage, "TessBaseAPISetImage");
  bindOne(setSourceResolution, "TessBaseAPISetSourceResolution");
  bindOne(recognize, "TessBaseAPIRecognize");
  bindOne(getUtf8Text, "TessBaseAPIGetUTF8Text");
  bindOne(deleteText, "TessDeleteText");
  bindOne(clear, "TessBaseAPIClear");
  bindOne(end, "TessBaseAPIEnd");
  bindOne(monitorCreate, "TessMonitorCreate");
  bindOne(monitorDelete, "TessMonitorDelete");
  bindOne(monitorSetCancelFunc, "TessMonitorSetCancelFunc");
  bindOne(monitorSetCancelThis, "TessMonitorSetCancelThis");
  bindOne(monitorGetCancelThis, "TessMonitorGetCancelThis");
  bindOne(monitorSetProgressFunc, "TessMonitorSetProgressFunc");
  bindOne(monitorGetProgress, "TessMonitorGetProgress");
  bindOne(pdfRendererCreate, "TessPDFRendererCreate");
  bindOne(rendererBegin, "TessResultRendererBeginDocument");
  bindOne(rendererAddImage, "TessResultRendererAddImage");
  bindOne(rendererEnd, "TessResultRendererEndDocument");
  bindOne(rendererDelete, "TessDeleteResultRenderer");
  return complete;
}

}  // namespace kelvo::ocr
