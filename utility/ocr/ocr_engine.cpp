// SPDX-License-Identifier: MIT
// The process-wide OCR engine: the loaded library and a pool of initialised recognisers.
#include "ocr/ocr_engine.h"

#include "kelvo/base.h"

namespace kelvo::ocr {

namespace {

// Tesseract's LSTM engine and automatic page segmentation: the most accurate settings for
// document pages.
constexpr int kEngineModeLstm = 1;
constexpr int kPageSegAuto = 3;

std::mutex engineMutex;     // guards engine and engineUsers
OcrEngine* engine = nullptr;
int engineUsers = 0;

}  // namespace

std::string languageList(int mask) {
  if (mask < 1 || mask > 7) return {};
  static const char* const kNames[] = {"eng", "chi_sim", "chi_tra"};
  std::string list;
  for (int bit = 0; bit < 3; ++bit) {
    if (!(mask & (1 << bit))) continue;
    if (!list.empty()) list += '+';
    list += kNames[bit];
  }
  return list;
}

OcrEngine* OcrEngine::acquire(const std::string& moduleFolder) {
  std::lock_guard lock(engineMutex);
  if (engineUsers > 0) {
    ++engineUsers;
    return engine;
  }
  auto library = TesseractLibrary::load(moduleFolder);
  if (!library) return nullptr;
  engine = new OcrEngine(std::move(library));
  engine->quieten();
  bWriteInfo(4, u"创建识别引擎");
  ++engineUsers;
  return engine;
}

OcrEngine* OcrEngine::current() {
  std::lock_guard lock(engineMutex);
  return engine;
}

void OcrEngine::release() {
  std::lock_guard lock(engineMutex);
  if (engineUsers <= 0) return;
  if (--engineUsers == 0) {
    bWriteInfo(4, u"销毁识别引擎");
    delete engine;
    engine = nullptr;
  }
}

OcrEngine::~OcrEngine() {
  for (auto& [languages, apis] : pool_) {
    for (TessBaseApi* api : apis) {
      library_->end(api);
      library_->destroy(api);
    }
  }
}

void OcrEngine::quieten() {
  // The engine's own remarks ("Estimating resolution as ...") stay out of the application's
  // standard error. Their file is a setting of the whole engine, not of one recogniser: it is
  // set here, while no recogniser exists, and never while recognisers start up side by side.
  if (TessBaseApi* api = library_->create()) {
    library_->setVariable(api, "debug_file", "/dev/null");
    library_->destroy(api);
  }
}

TessBaseApi* OcrEngine::takeRecognizer(const std::string& languages) {
  {
    std::lock_guard lock(poolMutex_);
    auto it = pool_.find(languages);
    if (it != pool_.end() && !it->second.empty()) {
      TessBaseApi* api = it->second.back();
      it->second.pop_back();
      return api;
    }
  }
  TessBaseApi* api = library_->create();
  if (!api) return nullptr;
  const char* data = library_->dataFolder().empty() ? nullptr : library_->dataFolder().c_str();
  if (library_->init2(api, data, languages.c_str(), kEngineModeLstm) != 0) {
    bWriteInfo(4, u"[ocr] languages %S cannot be loaded", languages.c_str());
    library_->destroy(api);
    return nullptr;
  }
  library_->setPageSegMode(api, kPageSegAuto);
  // Keep the spacing of the page: Chinese text gets no spaces between its characters.
  library_->setVariable(api, "preserve_interword_spaces", "1");
  // Pages from a document camera are dark print on light paper: reading every line a second
  // time inverted costs time and finds nothing.
  library_->setVariable(api, "tessedit_do_invert", "0");
  return api;
}

void OcrEngine::giveBack(const std::string& languages, TessBaseApi* api) {
  if (!api) return;
  library_->clear(api);
  std::lock_guard lock(poolMutex_);
  pool_[languages].push_back(api);
}

}  // namespace kelvo::ocr
