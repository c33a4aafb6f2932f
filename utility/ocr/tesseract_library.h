// SPDX-License-Identifier: MIT
// Tesseract's C API, bound by name from a library loaded at run time.
#pragma once

#include <memory>
#include <string>

namespace kelvo::ocr {

// Opaque types of the engine's C API.
struct TessBaseApi;
struct TessMonitor;
struct TessRenderer;

using TessCancelFn = bool (*)(void* cancelThis, int words);
using TessProgressFn = bool (*)(TessMonitor* monitor, int left, int right, int top, int bottom);

// One dlopen handle with the functions the kit calls. Loading the same library twice gives two
// handles on one copy of the engine (the loader counts them).
class TesseractLibrary {
 public:
  // The engine from <folder>/Ocr (libtesseract.so.5), else the system's. Null when neither loads
  // or a function is missing.
  static std::unique_ptr<TesseractLibrary> load(const std::string& moduleFolder);
  ~TesseractLibrary();
  TesseractLibrary(const TesseractLibrary&) = delete;
  TesseractLibrary& operator=(const TesseractLibrary&) = delete;

  // The traineddata folder: <folder>/Ocr/tessdata when it exists, else "" (the engine's own).
  const std::string& dataFolder() const { return dataFolder_; }

  // Keeps the engine's work on the calling thread. Tesseract spreads each text line over OpenMP
  // threads in steps far too small to share well; on a small machine they fight each other and
  // the application's threads (about four times slower on two cores). The kit runs recognisers
  // on its own threads instead, never more at once than the machine has cores. Only the calling
  // thread's OpenMP settings change.
  void runSingleThreaded() const;

  TessBaseApi* (*create)() = nullptr;
  void (*destroy)(TessBaseApi*) = nullptr;
  int (*init2)(TessBaseApi*, const char* dataPath, const char* languages, int engineMode) = nullptr;
  const char* (*getDatapath)(TessBaseApi*) = nullptr;
  int (*setVariable)(TessBaseApi*, const char* name, const char* value) = nullptr;
  void (*setPageSegMode)(TessBaseApi*, int mode) = nullptr;
  void (*setImage)(TessBaseApi*, const unsigned char* data, int width, int height,
                   int bytesPerPixel, int bytesPerLine) = nullptr;
  void (*setSourceResolution)(TessBaseApi*, int ppi) = nullptr;
  int (*recognize)(TessBaseApi*, TessMonitor*) = nullptr;
  char* (*getUtf8Text)(TessBaseApi*) = nullptr;
  void (*deleteText)(const char*) = nullptr;
  void (*clear)(TessBaseApi*) = nullptr;
  void (*end)(TessBaseApi*) = nullptr;
  TessMonitor* (*monitorCreate)() = nullptr;
  void (*monitorDelete)(TessMonitor*) = nullptr;
  void (*monitorSetCancelFunc)(TessMonitor*, TessCancelFn) = nullptr;
  void (*monitorSetCancelThis)(TessMonitor*, void*) = nullptr;
  void* (*monitorGetCancelThis)(TessMonitor*) = nullptr;
  void (*monitorSetProgressFunc)(TessMonitor*, TessProgressFn) = nullptr;
  int (*monitorGetProgress)(TessMonitor*) = nullptr;
  TessRenderer* (*pdfRendererCreate)(const char* outputBase, const char* dataDir,
                                     int textOnly) = nullptr;
  int (*rendererBegin)(TessRenderer*, const char* title) = nullptr;
  int (*rendererAddImage)(TessRenderer*, TessBaseApi*) = nullptr;
  int (*rendererEnd)(TessRenderer*) = nullptr;
  void (*rendererDelete)(TessRenderer*) = nullptr;

 private:
  TesseractLibrary() = default;
  bool bind();

  void* handle_ = nullptr;
  void (*setMaxActiveLevels_)(int) = nullptr;
  std::string dataFolder_;
};

}  // namespace kelvo::ocr
