// SPDX-License-Identifier: MIT
// The process-wide OCR engine: the loaded library and a pool of initialised recognisers.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ocr/tesseract_library.h"

namespace kelvo::ocr {

// Tesseract language list for the kit's language mask (bit 0 English, 1 simplified Chinese,
// 2 traditional Chinese): "eng+chi_sim+chi_tra" in that order. "" for a mask outside 1..7.
std::string languageList(int mask);

class OcrEngine {
 public:
  // Counts one more user, bringing the engine up for the first one. Null when it cannot start.
  static OcrEngine* acquire(const std::string& moduleFolder);
  // Counts one user less; the last one brings the engine down.
  static void release();
  // The engine while any manager holds it (tasks only exist then).
  static OcrEngine* current();

  TesseractLibrary& library() { return *library_; }

  // An initialised recogniser for languages, from the pool or made now (the slow start-up);
  // null when the engine cannot load those languages. Called on worker threads.
  TessBaseApi* takeRecognizer(const std::string& languages);
  // Hands a recogniser back to the pool once its task no longer needs its results.
  void giveBack(const std::string& languages, TessBaseApi* api);

  ~OcrEngine();

 private:
  explicit OcrEngine(std::unique_ptr<TesseractLibrary> library) : library_(std::move(library)) {}
  // Settings that the engine keeps for all its recognisers at once.
  void quieten();

  std::unique_ptr<TesseractLibrary> library_;
  std::mutex poolMutex_;  // guards pool_
  std::map<std::string, std::vector<TessBaseApi*>> pool_;
};

}  // namespace kelvo::ocr
